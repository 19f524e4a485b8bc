/*
 * Builds the about dialog at fixed pixel positions: an icon, the bold product name, a version
 * line, a clickable link to the maker's site, a framed summary of two suite programs, credit lines
 * and an OK button. LinkLabel makes an underlined label emit clicked on a left-button release
 * inside it or on Space. FrmInfo connects that signal to opening the same address the label shows.
 * Localizing runs once at the end of construction, and the version line is filled only after it.
 */
#include "frminfo.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "common/core/catalogue.h"
#include "common/core/links.h"
#include "common/widgets/localize.h"
#include "common/widgets/twips.h"
#include "pictures.h"
#include "texts_launcher.h"

namespace txt = kuvo::texts::launcher;

#ifndef KUVO_VERSION_MAJOR
#error "the launcher's version numbers come from the build"
#endif

namespace kuvo::launcher {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    // Tab focus lets the keyboard reach the link, which keyPressEvent needs for Space to work.
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the label's rect, as when the press was dragged off, emits nothing; the
    // event still goes on to QLabel either way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    // Space is consumed here so it never reaches QLabel; every other key is passed on.
    if (event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

QString versionLine()
{
    return LoadText(txt::Version) + QLatin1Char(' ') + QString::number(KUVO_VERSION_MAJOR) +
           QLatin1Char('.') + QString::number(KUVO_VERSION_MINOR) + QLatin1Char('.') +
           QString::number(KUVO_VERSION_PATCH);
}

} // namespace kuvo::launcher

using kuvo::launcher::LinkLabel;

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

} // namespace

FrmInfo::FrmInfo(const kuvo::Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_platform(platform)
{
    setObjectName(QStringLiteral("FrmInfo"));
    setWindowTitle(QStringLiteral("Kuvo"));
    setFixedSize(kuvo::twipsToPixels(6045), kuvo::twipsToPixels(7200));
    // Closing this dialog never counts toward quitting the application, even when it is the last
    // window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowIcon(kuvo::launcher::productIcon());

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    // The label and the drawn pixmap use the same size, so the picture fills it without scaling.
    image->setGeometry(16, 16, kuvo::twipsToPixels(720), kuvo::twipsToPixels(720));
    image->setPixmap(kuvo::launcher::productPicture(kuvo::twipsToPixels(720)));

    QLabel* name = label(this, "Label3", QStringLiteral("Kuvo Security Tools Lite"), QRect(80, 16, 307, 24));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    name->setFont(bold);

    QLabel* version = label(this, "LblVer", QString(), QRect(80, 42, 307, 20));

    auto* link = new LinkLabel(this);
    link->setObjectName(QStringLiteral("Label2_0"));
    link->setGeometry(80, 64, 307, 20);
    link->setText(kuvo::makerSiteUrl());
    connect(link, &LinkLabel::clicked, this, &FrmInfo::openMakerSite);

    // In place of the maker's product list: what this suite holds.
    auto* suite = new QFrame(this);
    suite->setObjectName(QStringLiteral("FrameSuite"));
    suite->setFrameShape(QFrame::StyledPanel);
    suite->setGeometry(16, 104, 371, 224);
    const struct {
        const char* nameControl;
        const char* title;
        const char* textControl;
        qint16 textId;
        int top;
    } parts[] = {
        {"LblCrypt", "Kuvo-Crypt", "LblCryptText", 131, 14},
        {"LblChange", "Kuvo-Change", "LblChangeText", 148, 116},
    };
    QFont partFont = font();
    partFont.setBold(true);
    // Each part is a bold title with its wrapped text 22 pixels below and 72 high; for the first
    // part the text spans 36 to 108, leaving 8 pixels before the second title at 116.
    for (const auto& part : parts) {
        QLabel* title =
            label(suite, part.nameControl, QString::fromLatin1(part.title), QRect(12, part.top, 347, 20));
        title->setFont(partFont);
        QLabel* text = label(suite, part.textControl, QStringLiteral("#%1").arg(part.textId),
                             QRect(12, part.top + 22, 347, 72));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    label(this, "Label4", QStringLiteral("Rijndael-256 (CBC) · zlib · Qt"), QRect(16, 344, 371, 20));
    label(this, "Label5", QStringLiteral("Copyright © Kuvo"), QRect(16, 366, 371, 20));

    auto* ok = new QPushButton(QStringLiteral("#142"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(295, 436, 92, 30);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    kuvo::LocalizeForm(this, {.toolTips = true});
    // Filled after LocalizeForm, so the localizing pass never sees this label's text.
    version->setText(kuvo::launcher::versionLine());
    // QDialog already turns Esc into reject(), which closes the window as OK does.
}

void FrmInfo::openMakerSite()
{
    // Opens the same address the link label shows, through the platform's desktop service.
    m_platform.desktop->openUrl(QUrl(kuvo::makerSiteUrl()));
}
