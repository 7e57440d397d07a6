/*
 * Formats an API error as "服务器错误(code)", followed by the message cut to 120 graphemes when it is
 * not empty.
 */
#include "core/APIError.h"

#include "core/TextUtil.h"

QString APIError::errorDescription() const
{
    QString text = QStringLiteral("服务器错误(") + QString::number(code) + QStringLiteral(")");
    if (!message.isEmpty())
        text += QStringLiteral("：") + TextUtil::leftGraphemes(message, 120);
    return text;
}
