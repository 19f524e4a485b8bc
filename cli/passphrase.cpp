/*
 * Gets the passphrase for a run, either from a named file or typed without echo on the controlling
 * terminal, and turns it into a cipher key. While echo is off, readTerminalLine installs a SIGINT
 * handler that restores the saved terminal settings through the shared globals before the signal
 * ends the process. obtainKey chains readPassphrase and keyForPassphrase and wipes the passphrase
 * afterwards; each of its refusals prints to stderr and leaves the exit status in *exitCode.
 */
#include "passphrase.h"

#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "cli.h"
#include "common/base/secure.h"
#include "common/core/catalogue.h"
#include "common/core/qtcodec.h"
#include "crypt/core/passphrase_rules.h"
#include "texts_crypt.h"

namespace txt = kuvo::texts::crypt;

namespace kuvo::cli {

namespace {

int g_terminalFd = -1;
termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

// A Ctrl-C at the prompt must not leave the terminal without echo.
extern "C" void restoreTerminalAndStop(int sig)
{
    if (g_echoOff)
        ::tcsetattr(g_terminalFd, TCSANOW, &g_savedTerminal);
    std::signal(sig, SIG_DFL);
    // With the default action back in place, re-raising ends the process by the same signal.
    std::raise(sig);
}

// One line from fd; without echo when asked (the fd must then be a terminal).
std::string readTerminalLine(int fd, bool echo)
{
    struct sigaction previous {};
    g_terminalFd = fd;
    // If tcgetattr fails (not a terminal), the line is read with echo on and no handler is
    // installed.
    if (!echo && ::tcgetattr(fd, &g_savedTerminal) == 0) {
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        struct sigaction sa {};
        sa.sa_handler = restoreTerminalAndStop;
        ::sigaction(SIGINT, &sa, &previous);
        g_echoOff = 1;
        ::tcsetattr(fd, TCSANOW, &quiet);
    }
    std::string line;
    // Bytes are read one at a time up to the newline, which is dropped; end of input or a read
    // error ends the line with what was typed so far.
    for (char c; ::read(fd, &c, 1) == 1 && c != '\n';)
        line += c;
    if (g_echoOff) {
        ::tcsetattr(fd, TCSANOW, &g_savedTerminal);
        g_echoOff = 0;
        ::sigaction(SIGINT, &previous, nullptr);
        // The user's Enter was not echoed, so a newline is written to keep the next output on its
        // own line.
        [[maybe_unused]] auto w = ::write(fd, "\n", 1);
    }
    return line;
}

// The controlling terminal: standard input may carry data (encrypt-text).
std::optional<std::string> askOnTerminal(const char* prompt)
{
    // O_NOCTTY keeps the open from making /dev/tty the controlling terminal; a process without one
    // gets nullopt, which readPassphrase reports as a usage error.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    [[maybe_unused]] auto w = ::write(fd, prompt, std::strlen(prompt));
    std::string line = readTerminalLine(fd, false);
    ::close(fd);
    return line;
}

} // namespace

std::optional<CipherKey> obtainKey(const QString& file, bool confirm, int* exitCode)
{
    std::optional<QString> passphrase = readPassphrase(file, confirm, exitCode);
    if (!passphrase)
        return std::nullopt;
    std::optional<CipherKey> key = keyForPassphrase(*passphrase);
    secureZero(passphrase->data(), std::size_t(passphrase->size()) * sizeof(QChar));
    // A refused passphrase has already printed its message; only the exit status is left to set.
    if (!key)
        *exitCode = Failure;
    return key;
}

std::optional<QString> readPassphrase(const QString& file, bool confirm, int* exitCode)
{
    if (!file.isEmpty()) {
        QFile f(file);
        const auto refuse = [&](const QString& message) -> std::optional<QString> {
            err() << "kuvo: " << message << '\n';
            err().flush();
            *exitCode = Failure;
            return std::nullopt;
        };
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return refuse(LoadText(txt::Error) + ' ' + escapeControls(file) + ": " + f.errorString());
        // One byte past the limit tells a file that is too large, or never ends (/dev/zero).
        QByteArray bytes = f.read(kMaxPassphraseFileBytes + 1);
        PassphraseFileText read = PassphraseFromFile(bytes);
        if (read.problem == PassphraseFileProblem::TooLarge)
            return refuse(LoadText(txt::PassphraseFileTooLarge, escapeControls(file)));
        if (read.problem == PassphraseFileProblem::HasNul)
            return refuse(LoadText(txt::PassphraseFileHasNul, escapeControls(file)));
        return read.passphrase;
    }
    // When processStreams() is false no prompt is tried, giving the same usage error as a missing
    // terminal.
    std::optional<std::string> first =
        processStreams() ? askOnTerminal("Passphrase: ") : std::optional<std::string>();
    if (!first) {
        *exitCode =
            usageError(QStringLiteral("no passphrase: give --passphrase-file PATH or run on a terminal"));
        return std::nullopt;
    }
    if (confirm) {
        std::optional<std::string> second = askOnTerminal("Passphrase again: ");
        // A failed second prompt counts as a mismatch; both typed copies are wiped before either
        // outcome returns.
        const bool same = second && *first == *second;
        if (second)
            secureZero(*second);
        if (!same) {
            secureZero(*first);
            err() << "kuvo: the two passphrases differ\n";
            err().flush();
            *exitCode = Failure;
            return std::nullopt;
        }
    }
    QByteArray typed = QByteArray::fromStdString(*first);
    secureZero(*first);
    if (typed.contains('\0')) {
        secureZero(typed.data(), std::size_t(typed.size()));
        err() << "kuvo: " << LoadText(txt::PassphraseNotRepresentable) << '\n';
        err().flush();
        *exitCode = Failure;
        return std::nullopt;
    }
    // The typed bytes are decoded and then wiped, so only the returned QString holds the
    // passphrase.
    QString text = DecodeTypedBytes(typed);
    secureZero(typed.data(), std::size_t(typed.size()));
    return text;
}

std::optional<CipherKey> keyForPassphrase(const QString& passphrase)
{
    // CheckPassphrase's verdict maps to a message id only when the passphrase is refused;
    // otherwise the key is derived.
    if (const auto refusal = PassphraseMessageId(CheckPassphrase(passphrase))) {
        err() << "kuvo: " << LoadText(*refusal) << '\n';
        err().flush();
        return std::nullopt;
    }
    return KeyForPassphrase(passphrase);
}

} // namespace kuvo::cli
