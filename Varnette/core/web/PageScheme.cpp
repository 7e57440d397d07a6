#include "core/web/PageScheme.h"

#include <QWebEngineUrlScheme>

namespace PageScheme {

void registerScheme()
{
    QWebEngineUrlScheme scheme{QByteArray(name)};
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not LocalScheme: pages served here must not read local files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace PageScheme
