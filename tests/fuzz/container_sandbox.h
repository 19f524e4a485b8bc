// A folder for the container targets, checked after every run: the container
// goes in, files come out below out/ and nowhere else. Planted in out/ are a
// link to a folder outside it and a link to a file there: neither may be
// followed, and what lies outside must stay as it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>

#include "crypt/cipher/passphrase_key.h"
#include "crypt/core/file_ops_ui.h"

namespace kuvo::fuzz {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    QString container() const { return m_base + QStringLiteral("/c.kuvo"); }
    QString output() const { return m_base + QStringLiteral("/out/"); }
    // Writes the container and makes out/ afresh with its two planted links.
    void prepare(const QByteArray& bytes);
    // Aborts when anything appeared or changed outside out/, or a link was
    // followed; gives what was restored (relative path -> content), the planted
    // links left out.
    std::map<QString, QByteArray> check() const;

private:
    QString m_jail; // holds only m_base
    QString m_base;
};

// The fixed key every container target uses.
const CipherKey& fuzzKey();

// Answers the overwrite question as told; counts what was shown.
class QuietUi : public FileOpsUi {
public:
    explicit QuietUi(bool overwrite) : m_overwrite(overwrite) {}
    int errors = 0;
    int notes = 0;
    void overallProgress(int, int) override {}
    void entryProgress(int, int) override {}
    void lights(bool, bool, bool) override {}
    void showError(const QString& text) override;
    OverwriteChoice askOverwrite(const QString&, const QString&) override
    {
        return m_overwrite ? OverwriteChoice::Overwrite : OverwriteChoice::Skip;
    }
    QString askSaveAs(const QString&, const QString&) override { return {}; }
    void yield() override {}
    void entryNote(const QString& detail) override;

private:
    bool m_overwrite;
};

} // namespace kuvo::fuzz
