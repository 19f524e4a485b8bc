// Builds the Debian package from this build, unpacks it into a temporary root and
// checks it as a desktop would use it: the layout, the desktop files, the metainfo,
// the file type, and the installed programs themselves.
#include <QElapsedTimer>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QtTest>
#include <unistd.h>

#include "tests/support/private_x.h"
#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

using kuvo::test::MarkedCleanup;
using kuvo::test::ProgramRun;

namespace {

// Result of one child run; exitCode stays -1 unless the child ended normally, so a timeout or
// crash never reads as success.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to completion with the given environment and collects both output streams as
// UTF-8; after timeoutMs (two minutes by default) the child is killed and err names the program
// instead of holding its output.
Run run(const QString& program, const QStringList& args, int timeoutMs = 120000,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Closing stdin at once lets a child that reads its input see end of file instead of waiting
    // until the timeout.
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits again after kill so the dead child is collected before the QProcess is destroyed.
        p.waitForFinished();
        r.err = program + " did not finish";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The four desktop entries that desktopFilesValidate checks one by one, both with the validator
// and for their icons.
const char* const kDesktopFiles[] = {"kuvo-security-tools.desktop", "kuvo-crypt.desktop",
                                     "kuvo-crypt-container.desktop", "kuvo-change.desktop"};

} // namespace

// QtTest runs the private slots in declaration order after initTestCase, which builds and unpacks
// the package once; every later slot reads the result through m_deb and usr().
class PackageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void control();
    void lintianFindsNoFault();
    void layout();
    void linksReachThePrograms();
    void installedProgramsCarryNoProbe();
    void installedProgramsAreHardened();
    void desktopFilesValidate();
    void metainfoValidates();
    void mimeTypeIsFound();
    void kuvoVersion();
    void cryptOpensContainerWithBlanks();
    void desktopLaunchKeepsNames_data();
    void desktopLaunchKeepsNames();

private:
    // Maps a path below /usr to the unpacked copy, for example "bin/kuvo" to <root>/usr/bin/kuvo.
    QString usr(const QString& rel) const { return m_root.filePath("usr/" + rel); }
    // Receives the package built by cpack; mimeTypeIsFound also points XDG_DATA_HOME at a folder
    // name inside it.
    QTemporaryDir m_out;
    QTemporaryDir m_root;
    // Full path of the built package, set by initTestCase and used by control and
    // lintianFindsNoFault.
    QString m_deb;
};

void PackageTest::initTestCase()
{
    // A skip here skips every test of the class, since none can run without the package.
    if (QStandardPaths::findExecutable("dpkg-deb").isEmpty() ||
        QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
        QSKIP("needs dpkg-deb and dpkg-shlibdeps (dpkg-dev; scripts/setup.sh installs it)");
    QVERIFY(m_out.isValid() && m_root.isValid());
    QElapsedTimer clock;
    clock.start();
    const Run cpack =
        run(KUVO_CPACK, {"-G", "DEB", "-B", m_out.path(), "--config", KUVO_CPACK_CONFIG}, 300000);
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    // The file name carries the Debian architecture, so on amd64 the package is
    // kuvo-security-tools_<version>_amd64.deb.
    const QString arch = run("dpkg", {"--print-architecture"}).out.trimmed();
    m_deb = m_out.filePath(QStringLiteral("kuvo-security-tools_%1_%2.deb").arg(KUVO_VERSION, arch));
    // On failure the message lists what cpack did write to the output folder.
    QVERIFY2(QFileInfo::exists(m_deb), qPrintable(QDir(m_out.path()).entryList().join(' ')));
    // Extracting with -x only writes the files under m_root; no maintainer scripts run and the
    // system's package database is untouched.
    const Run unpack = run("dpkg-deb", {"-x", m_deb, m_root.path()});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
    qInfo("package built and unpacked in %lld ms", clock.elapsed());
}

void PackageTest::control()
{
    // Given field names, dpkg-deb prints one "Name: value" line per field, which is why the checks
    // below end their expected lines with a newline.
    const Run fields = run("dpkg-deb", {"-f", m_deb, "Package", "Version", "Depends", "Recommends"});
    QCOMPARE(fields.exitCode, 0);
    // The trailing newline makes the match exact, so a longer package name would not pass.
    QVERIFY2(fields.out.contains("Package: kuvo-security-tools\n"), qPrintable(fields.out));
    QVERIFY2(fields.out.contains(QStringLiteral("Version: %1\n").arg(KUVO_VERSION)), qPrintable(fields.out));
    // Found by shlibdeps from the programs, not written by hand.
    for (const char* lib :
         {"libc6", "libqt6widgets6", "libqt6network6", "zlib1g", "libdeflate0", "libcanberra0"})
        QVERIFY2(fields.out.contains(QLatin1String(lib)), qPrintable(fields.out));
    QVERIFY2(fields.out.contains("Recommends: qt6-translations-l10n, xdg-utils, libcanberra-pulse"),
             qPrintable(fields.out));
    // No maintainer scripts: dpkg triggers of the MIME, desktop, icon and manual packages do that work.
    QTemporaryDir control;
    QCOMPARE(run("dpkg-deb", {"-e", m_deb, control.path()}).exitCode, 0);
    // Only regular files are listed; anything left once control and md5sums are removed, such as a
    // postinst, fails the test.
    QStringList scripts = QDir(control.path()).entryList(QDir::Files);
    scripts.removeAll("control");
    scripts.removeAll("md5sums");
    QVERIFY2(scripts.isEmpty(), qPrintable(scripts.join(' ')));
}

void PackageTest::lintianFindsNoFault()
{
    if (QStandardPaths::findExecutable("lintian").isEmpty())
        QSKIP("needs lintian (scripts/setup.sh installs it)");
    // Informational tags remain (hardening flags, words of the German and Spanish texts).
    const Run l = run("lintian", {"--fail-on", "error,warning", m_deb}, 300000);
    // lintian exits non-zero only for tags of the levels given to --fail-on.
    QVERIFY2(l.exitCode == 0, qPrintable(l.out + l.err));
}

void PackageTest::layout()
{
    const QStringList expected = {
        "bin/kuvo",
        "bin/kuvo-security-tools",
        "bin/kuvo-crypt",
        "bin/kuvo-change",
        "lib/kuvo-security-tools/crypt",
        "lib/kuvo-security-tools/change",
        "lib/kuvo-security-tools/varnhold",
        "share/kuvo-security-tools/lock.wav",
        "share/kuvo-security-tools/finish.wav",
        "share/applications/kuvo-security-tools.desktop",
        "share/applications/kuvo-crypt.desktop",
        "share/applications/kuvo-crypt-container.desktop",
        "share/applications/kuvo-change.desktop",
        "share/mime/packages/kuvo-security-tools.xml",
        "share/metainfo/io.kuvo.SecurityTools.metainfo.xml",
        "share/icons/hicolor/scalable/apps/kuvo-security-tools.svg",
        "share/icons/hicolor/scalable/apps/kuvo-crypt.svg",
        "share/icons/hicolor/scalable/apps/kuvo-change.svg",
        "share/icons/hicolor/scalable/mimetypes/application-x-kuvo.svg",
        "share/icons/hicolor/48x48/apps/kuvo-crypt.png",
        "share/icons/hicolor/128x128/mimetypes/application-x-kuvo.png",
        "share/man/man1/kuvo.1.gz",
        "share/man/man1/kuvo-crypt.1.gz",
        "share/man/man1/kuvo-change.1.gz",
        "share/man/man1/kuvo-security-tools.1.gz",
        "share/bash-completion/completions/kuvo",
        "share/doc/kuvo-security-tools/copyright",
        "share/doc/kuvo-security-tools/changelog.gz",
    };
    // isFile follows symbolic links, so the bin entries that are links pass only when their
    // targets exist.
    for (const QString& rel : expected)
        QVERIFY2(QFileInfo(usr(rel)).isFile(), qPrintable(rel));
    for (const QString& program : QStringList{"bin/kuvo", "lib/kuvo-security-tools/crypt"})
        QVERIFY2(QFileInfo(usr(program)).isExecutable(), qPrintable(program));
    // Nothing outside /usr, nothing from the tests or benchmarks.
    QCOMPARE(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"usr"});
    // Exact, sorted listings: an extra helper or test program in either folder makes the
    // comparison fail.
    QCOMPARE(QDir(usr("lib/kuvo-security-tools")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"change", "crypt", "varnhold"}));
    QCOMPARE(QDir(usr("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"kuvo", "kuvo-change", "kuvo-crypt", "kuvo-security-tools"}));
    // The programs look for their sounds at this path from their own folder (a UTF-16 literal).
    const QString dataDir = QStringLiteral(KUVO_DATA_DIR);
    // QString stores UTF-16 code units of two bytes each in host byte order, so a path of n
    // characters becomes 2n bytes to search for in the binary.
    const QByteArray utf16(reinterpret_cast<const char*>(dataDir.utf16()), dataDir.size() * 2);
    QVERIFY(kuvo::test::readFile(usr("lib/kuvo-security-tools/crypt")).contains(utf16));
    // The literal concatenation builds the path from the program's folder; finding lock.wav there
    // shows the relative data path reaches the installed sounds.
    QVERIFY(QFileInfo(usr("lib/kuvo-security-tools/" KUVO_DATA_DIR "/lock.wav")).isFile());
    // The sounds are the committed ones.
    QCOMPARE(kuvo::test::readFile(usr("share/kuvo-security-tools/finish.wav")),
             kuvo::test::readFile(KUVO_SOURCE_DIR "/dist/sounds/finish.wav"));
}

void PackageTest::linksReachThePrograms()
{
    // Each entry is "link in bin=program in the private folder"; section splits it at the equals
    // sign.
    const QStringList pairs = {"kuvo-security-tools=varnhold", "kuvo-crypt=crypt", "kuvo-change=change"};
    for (const QString& pair : pairs) {
        const QFileInfo link(usr("bin/" + pair.section('=', 0, 0)));
        QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
        char target[4096] = {};
        // readlink does not end the target with a null byte; the zeroed buffer and the size minus
        // one keep one.
        QVERIFY(::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1) > 0);
        // An absolute target would leave the temporary root and point at whatever is installed on
        // the host.
        QVERIFY2(target[0] != '/', "links must be relative to work from any root");
        // Canonical paths resolve the whole chain, so equality shows the link ends at the intended
        // program.
        QCOMPARE(link.canonicalFilePath(),
                 QFileInfo(usr("lib/kuvo-security-tools/" + pair.section('=', 1))).canonicalFilePath());
    }
}

void PackageTest::installedProgramsCarryNoProbe()
{
    for (const QString& program :
         QStringList{"lib/kuvo-security-tools/crypt", "lib/kuvo-security-tools/change",
                     "lib/kuvo-security-tools/varnhold", "bin/kuvo"}) {
        const QByteArray bytes = kuvo::test::readFile(usr(program));
        // An empty read would make the absence checks below pass without looking at anything.
        QVERIFY(!bytes.isEmpty());
        // These names belong to test-only hooks; finding any in a shipped binary means test code
        // reached the package.
        for (const char* trace : {"KUVO_TEST_PROBE", "writeProbe", "installTestProbe"})
            QVERIFY2(!bytes.contains(trace), qPrintable(program + ": " + trace));
    }
}

// Stripped, the programs keep what their headers tell: PIE, full RELRO, stack
// protector and fortified calls (the compiler's recorded options are gone with the
// debug information; scripts/check-hardening.sh checks those on build/bin).
void PackageTest::installedProgramsAreHardened()
{
    // Skipped for any non-empty KUVO_SANITIZE value.
    if (QByteArray(KUVO_SANITIZE) != "")
        QSKIP("a sanitizer build leaves out _FORTIFY_SOURCE: its sanitizers check those calls themselves");
    const Run check = run(QStringLiteral(KUVO_SOURCE_DIR "/scripts/check-hardening.sh"),
                          {usr("lib/kuvo-security-tools"), usr("bin/kuvo")});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    // The summary line must name all four programs, so a script that exits 0 after checking fewer
    // still fails.
    QVERIFY2(check.out.contains("all 4 programs hardened"), qPrintable(check.out));
}

void PackageTest::desktopFilesValidate()
{
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QSKIP("needs desktop-file-validate (desktop-file-utils; scripts/setup.sh installs it)");
    for (const char* name : kDesktopFiles) {
        const Run v = run("desktop-file-validate", {usr(QStringLiteral("share/applications/") + name)});
        // Warnings fail as well: the validator must exit 0 and print nothing on either stream.
        QVERIFY2(v.exitCode == 0 && v.out.isEmpty() && v.err.isEmpty(),
                 qPrintable(name + (": " + v.out + v.err)));
    }
    // Every icon a desktop file names is in the theme.
    for (const char* name : kDesktopFiles) {
        // INI parsing exposes the keys of the [Desktop Entry] group as "Desktop Entry/<key>".
        QSettings entry(usr(QStringLiteral("share/applications/") + name), QSettings::IniFormat);
        const QString icon = entry.value("Desktop Entry/Icon").toString();
        QVERIFY2(QFileInfo::exists(usr("share/icons/hicolor/scalable/apps/" + icon + ".svg")),
                 qPrintable(icon));
        // Each named icon needs both the scalable SVG and the 48x48 PNG.
        QVERIFY2(QFileInfo::exists(usr("share/icons/hicolor/48x48/apps/" + icon + ".png")), qPrintable(icon));
    }
}

void PackageTest::metainfoValidates()
{
    if (QStandardPaths::findExecutable("appstreamcli").isEmpty())
        QSKIP("needs appstreamcli (appstream; scripts/setup.sh installs it)");
    // --no-net keeps validation offline, so URLs in the metainfo are not fetched.
    const Run v = run("appstreamcli",
                      {"validate", "--no-net", usr("share/metainfo/io.kuvo.SecurityTools.metainfo.xml")});
    QVERIFY2(v.exitCode == 0, qPrintable(v.out + v.err));
    // Adjacent literals join into <release version="…" with the build's version, so a stale
    // release entry fails.
    QVERIFY2(kuvo::test::readFile(usr("share/metainfo/io.kuvo.SecurityTools.metainfo.xml"))
                 .contains("<release version=\"" KUVO_VERSION "\""),
             "the metainfo names this release");
}

void PackageTest::mimeTypeIsFound()
{
    // Only the package's folder, so the type cannot come from an installed copy.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(usr("share")));
    // A folder that does not exist, so the user's own MIME data cannot supply the type either.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_out.filePath("no-data-home")));
    QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile("/some where/Holiday Photos.KUVO", QMimeDatabase::MatchExtension);
    QCOMPARE(type.name(), QString("application/x-kuvo"));
    QCOMPARE(type.iconName(), QString("application-x-kuvo"));
    QVERIFY(QFileInfo::exists(usr("share/icons/hicolor/scalable/mimetypes/application-x-kuvo.svg")));
    // The container handler is the entry that claims the type.
    QVERIFY(kuvo::test::readFile(usr("share/applications/kuvo-crypt-container.desktop"))
                .contains("\nMimeType=application/x-kuvo;\n"));
}

void PackageTest::kuvoVersion()
{
    const Run v = run(usr("bin/kuvo"), {"--version"}, 10000);
    QCOMPARE(v.exitCode, 0);
    // The whole output is compared, trailing newline included.
    QCOMPARE(v.out, QStringLiteral("kuvo (Kuvo Security Tools Lite) %1\n").arg(KUVO_VERSION));
}

// Encrypts with the installed command line tool into a folder with two blanks in its name, then
// opens the container in the installed GUI and expects the path to arrive unchanged.
void PackageTest::cryptOpensContainerWithBlanks()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("my  private box");
    QVERIFY(QDir().mkpath(folder));
    const QString container = folder + "/Holiday 2024.kuvo";
    QVERIFY(kuvo::test::writeFile(dir.filePath("note.txt"), "remember the keys\n"));
    QVERIFY(kuvo::test::writeFile(dir.filePath("pass"), "a passphrase of the installed kuvo"));
    const Run enc = run(usr("bin/kuvo"), {"encrypt", "-o", container, "--passphrase-file",
                                          dir.filePath("pass"), dir.filePath("note.txt")});
    QVERIFY2(enc.exitCode == 0, qPrintable(enc.err));

    ProgramRun crypt;
    crypt.setLangDigit("0");
    QVERIFY(crypt.start(usr("bin/kuvo-crypt"), {"/setdecrfile", container}));
    // The expected line puts the control name, its state and its text apart with tabs; the text
    // must be the container path exactly as passed, blanks included.
    QVERIFY2(crypt.waitForProbe("  TxtDecrFile\tenabled\t" + container + "\n", 15000),
             qPrintable(crypt.probe()));
    QVERIFY2(crypt.probe().contains("  FramFileDecrypt\t"), qPrintable(crypt.probe()));
    QVERIFY2(crypt.probe().contains("  Command5\tenabled\tDecrypt files"), qPrintable(crypt.probe()));
}

// What a file manager does on a double-click or "Open With": gio reads the installed
// desktop file, expands its field code and starts the program found on PATH.
void PackageTest::desktopLaunchKeepsNames_data()
{
    // Each row names the desktop file to launch, the file names to hand it and the control whose
    // text must then list their paths.
    QTest::addColumn<QString>("desktopFile");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("control");
    // One name mixes a non-ASCII letter, both quote kinds and a double blank, which the field code
    // expansion must pass through as one argument.
    QTest::addRow("double-click a container")
        << "kuvo-crypt-container.desktop" << QStringList{"Ärger \"quoted\" 'and'  two blanks.kuvo"}
        << "TxtDecrFile";
    QTest::addRow("open files with Kuvo Crypt")
        << "kuvo-crypt.desktop" << QStringList{"first file.txt", "zweite Datei ß \"x\".txt"}
        << "LstCryptFiles";
}

void PackageTest::desktopLaunchKeepsNames()
{
    QFETCH(QString, desktopFile);
    QFETCH(QStringList, names);
    QFETCH(QString, control);
    if (QStandardPaths::findExecutable("gio").isEmpty())
        QSKIP("needs gio (libglib2.0-bin; scripts/setup.sh installs it)");
    QTemporaryDir dir;
    QStringList paths;
    for (const QString& name : names) {
        paths << dir.filePath(name);
        QVERIFY(kuvo::test::writeFile(paths.last(), "content"));
    }
    // A random UUID gives each run its own environment value, in the form NAME=value.
    const QByteArray marker = "KUVO_PACKAGE_RUN=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    MarkedCleanup cleanup(marker);
    ProgramRun launch;
    launch.setLangDigit("0");
    // The unpacked bin comes first on PATH, so the desktop file's Exec program resolves to the
    // package's copy rather than an installed one.
    launch.setEnv("PATH", usr("bin") + ':' + qEnvironmentVariable("PATH"));
    launch.setEnv(QString::fromLatin1(marker.split('=').first()),
                  QString::fromLatin1(marker.split('=').last()));
    QVERIFY(launch.start(QStandardPaths::findExecutable("gio"),
                         QStringList{"launch", usr("share/applications/" + desktopFile)} + paths));
    // gio itself must exit within fifteen seconds before the probe is awaited.
    QVERIFY(launch.waitForExit(15000));
    // Several paths are expected joined by " | " in the order given, for example "<dir>/first
    // file.txt | <dir>/zweite…".
    QVERIFY2(launch.waitForProbe("  " + control + "\tenabled\t" + paths.join(" | ") + "\n", 15000),
             qPrintable(launch.probe()));
}

QTEST_GUILESS_MAIN(PackageTest)
#include "package_test.moc"
