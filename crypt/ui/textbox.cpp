#include "textbox.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace kuvo {

qsizetype TextBox::longestUnbrokenRun(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > longest) {
            longest = run;
        }
    }
    return longest;
}

void TextBox::chooseWrapping(QStringView incoming)
{
    const bool anywhere = longestUnbrokenRun(incoming) > kLongRun;
    if (anywhere && wordWrapMode() != QTextOption::WrapAnywhere)
        setWordWrapMode(QTextOption::WrapAnywhere);
}

void TextBox::setText(const QString& text)
{
    putText(text, false);
}

void TextBox::replaceText(const QString& text)
{
    putText(text, true);
}

void TextBox::putText(const QString& text, bool asEdit)
{
    // A new text gets word wrapping again unless it needs the fast kind. The mode
    // changes only while the box holds text that suits it: switching lays out anew.
    const bool longRun = longestUnbrokenRun(text) > kLongRun;
    if (longRun)
        setWordWrapMode(QTextOption::WrapAnywhere);
    if (asEdit) {
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
    } else {
        setPlainText(text);
    }
    if (!longRun)
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QString TextBox::text() const
{
    QString raw = document()->toRawText();
    // Blocks are separated by U+2029 in the raw text; they are the lines of the box.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void TextBox::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        chooseWrapping(source->text());
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace kuvo
