#pragma once

// Where each cloud provider is reached. The defaults are the providers' public HTTPS API hosts;
// the application uses them as they are, tests point an engine at a loopback server by giving it
// another base address. Engines append their fixed paths to the base (a base with a path of its
// own keeps it as a prefix).

#include <QString>
#include <QUrl>

namespace velka {

struct CloudProviderEndpoints {
    QUrl openAI;
    QUrl groq;
    QUrl mistral;
    QUrl deepgram;
    QUrl assemblyAI;
    QUrl elevenLabs;
    // Azure Speech regional hosts are "https://<region>.<azureRegionalHostSuffix>"; a custom
    // endpoint set by the user replaces the regional host.
    QString azureRegionalHostSuffix;

    // The providers' public API hosts.
    static const CloudProviderEndpoints& publicHosts();
};

} // namespace velka
