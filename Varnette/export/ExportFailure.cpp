/*
 * Turns each kind of export failure into the user-facing text that callers show inside their own
 * messages. The export and vault enums map case by case, and a file-system failure carries the
 * system's own wording.
 */
#include "export/ExportFailure.h"

#include <QtGlobal>

QString Exporters::errorDescription(ExportError error)
{
    switch (error) {
    case ExportError::emptyContent:
        return QStringLiteral("内容为空，未写入文件");
    case ExportError::verifyFailed:
        return QStringLiteral("写入后校验失败：文件不存在或大小不符");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; the
    // result is then empty.
    return {};
}

QString VaultBookmark::errorDescription(VaultError error)
{
    switch (error) {
    case VaultError::noBookmark:
        return QStringLiteral("尚未选择 Obsidian vault 文件夹");
    case VaultError::notDirectory:
        return QStringLiteral("所选位置不是文件夹，请重新选择");
    case VaultError::probeWriteFailed:
        return QStringLiteral("该文件夹不允许写入：请确认你对它有写入权限，或改选其他可写的库");
    case VaultError::probeReadFailed:
        return QStringLiteral("探测文件读回失败：该位置可能被文件提供方限制，请换一个文件夹");
    case VaultError::probeCleanupFailed:
        return QStringLiteral("探测文件清理失败：请重试或换一个文件夹");
    case VaultError::bookmarkFailed:
        return QStringLiteral("保存文件夹权限失败，请重新选择");
    }
    return {};
}

ExportFailure ExportFailure::fromErrno(int error)
{
    return fileSystem(qt_error_string(error));
}

QString ExportFailure::errorDescription() const
{
    // Each constructor sets at most one of the two optionals; a file-system failure has neither
    // and returns its stored text.
    if (m_export)
        return Exporters::errorDescription(*m_export);
    if (m_vault)
        return VaultBookmark::errorDescription(*m_vault);
    return m_system;
}
