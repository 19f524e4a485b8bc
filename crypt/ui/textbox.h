// The multi-line text box of the text panel.
#pragma once

#include <QPlainTextEdit>

namespace kuvo {

// Word wrapping lays out one very long unbroken line in time that grows with the
// square of its length (a pasted megabyte froze the window for a minute); such
// text wraps anywhere instead, which is linear.
class TextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    // setPlainText with the wrapping chosen for the text.
    void setText(const QString& text);
    // The same as one edit that Ctrl+Z takes back: a block decrypted with a wrong
    // passphrase turns into garbage, and the block must not be lost with it.
    void replaceText(const QString& text);
    // The text exactly as it is held. toPlainText() turns no-break spaces into
    // spaces, which would encrypt or mail a text other than the one shown.
    QString text() const;

    // The longest run of characters without a blank or line break.
    static qsizetype longestUnbrokenRun(QStringView text);
    static constexpr qsizetype kLongRun = 4000;

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    void chooseWrapping(QStringView incoming);
    // setPlainText, or as one edit, with the wrapping chosen for the text.
    void putText(const QString& text, bool asEdit);
};

} // namespace kuvo
