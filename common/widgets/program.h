// The start of the three desktop programs, shared by their main() functions.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace kuvo {

struct DesktopProgram {
    const char* name;  // as stderr names it ("crypt")
    QString iconName;  // the window icon, from the icon theme
    QString catalogue; // the program's text catalogue (a resource path)
    // The window settles the language itself (the launcher's wizard, which on the very
    // first start detects and stores it); otherwise it is read before the window is made.
    bool windowSettlesLanguage = false;
};

// Runs a desktop program: its memory kept from other processes and core files, a
// display checked (or an explanation on stderr and 1), the catalogue set, the language
// settled and Qt's own texts in that language installed before any box can show; then
// the window makeWindow builds from the program's arguments is shown until the
// event loop ends.
int runDesktopProgram(
    int& argc, char** argv, const DesktopProgram& program,
    const std::function<std::unique_ptr<QWidget>(const QStringList& arguments)>& makeWindow);

} // namespace kuvo
