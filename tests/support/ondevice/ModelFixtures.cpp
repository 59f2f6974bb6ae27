#include "support/ondevice/ModelFixtures.h"

#include "support/ondevice/TinyModelFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace velka::test {

ScopedAppSupportDir::ScopedAppSupportDir()
{
    if (qEnvironmentVariableIsSet("VELKA_APP_SUPPORT_DIR")) {
        m_previous = qgetenv("VELKA_APP_SUPPORT_DIR");
    }
    qputenv("VELKA_APP_SUPPORT_DIR", m_dir.path().toUtf8());
}

ScopedAppSupportDir::~ScopedAppSupportDir()
{
    if (m_previous) {
        qputenv("VELKA_APP_SUPPORT_DIR", *m_previous);
    } else {
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }
}

QString tinyWhisperFolder(const QString& arguments)
{
    const QStringList split = arguments.isEmpty() ? QStringList() : arguments.split(u' ');
    return generatedModelFolder(QStringLiteral(VELKA_TINY_WHISPER_SCRIPT), split);
}

QString tinyParakeetFolder()
{
    return generatedModelFolder(QStringLiteral(VELKA_TINY_PARAKEET_SCRIPT));
}

QByteArray safetensorsBytes(int count)
{
    QByteArray header = QStringLiteral(R"({"w":{"dtype":"F32","shape":[%1],"data_offsets":[0,%2]}})")
                            .arg(count)
                            .arg(count * 4)
                            .toUtf8();
    while (header.size() % 8 != 0) {
        header += ' ';
    }
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(quint64(header.size()), out.data());
    out += header;
    out += QByteArray(count * 4, '\x01');
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

void writeWhisperFolder(const QString& folder)
{
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"}) {
        writeFile(folder + u'/' + QLatin1String(name), "{}");
    }
    writeFile(folder + QStringLiteral("/model.safetensors"), safetensorsBytes());
}

void writeParakeetFolder(const QString& folder)
{
    const QString source = tinyParakeetFolder();
    for (const char* name : {"config.json", "model.safetensors"}) {
        QFile file(source + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        writeFile(folder + u'/' + QLatin1String(name), file.readAll());
    }
}

} // namespace velka::test
