#pragma once

#include <QString>
#include <optional>

namespace Exporters {
// Failures of the verified write.
enum class ExportError { emptyContent, verifyFailed };
QString errorDescription(ExportError error);
} // namespace Exporters

namespace VaultBookmark {
// Failures of the vault folder.
enum class VaultError { noBookmark, notDirectory, probeWriteFailed, probeReadFailed, probeCleanupFailed, bookmarkFailed };
QString errorDescription(VaultError error);
} // namespace VaultBookmark

// Why an export write failed: one of the cases above, or the file system's own error passed on
// as it was reported. Callers show errorDescription() inside their own messages.
class ExportFailure
{
public:
    ExportFailure(Exporters::ExportError error) : m_export(error) {}
    ExportFailure(VaultBookmark::VaultError error) : m_vault(error) {}
    static ExportFailure fileSystem(QString description)
    {
        ExportFailure f;
        f.m_system = std::move(description);
        return f;
    }
    // From errno, worded by the C library.
    static ExportFailure fromErrno(int error);

    std::optional<Exporters::ExportError> exportError() const { return m_export; }
    std::optional<VaultBookmark::VaultError> vaultError() const { return m_vault; }
    bool isFileSystemError() const { return !m_export && !m_vault; }
    QString errorDescription() const;

    bool operator==(const ExportFailure &other) const = default;

private:
    ExportFailure() = default;
    std::optional<Exporters::ExportError> m_export;
    std::optional<VaultBookmark::VaultError> m_vault;
    QString m_system;
};
