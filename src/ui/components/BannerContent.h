#pragma once

// What one status banner shows: the icon, the texts, the tone and the button titles. The banner
// itself (ImportBannerView in QML) draws it; the screens decide what each button does.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka::ui {

class ImportBannerStyleValues {
    Q_GADGET
public:
    enum Value { Info, Success, Warning };
    Q_ENUM(Value)
};
using ImportBannerStyle = ImportBannerStyleValues::Value;

struct BannerContent {
    Q_GADGET
    QML_VALUE_TYPE(bannerContent)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle READ subtitleText)
    Q_PROPERTY(QString symbolName MEMBER symbolName)
    Q_PROPERTY(QString style READ styleName)
    Q_PROPERTY(QString primaryActionTitle MEMBER primaryActionTitle)
    Q_PROPERTY(QString secondaryActionTitle READ secondaryTitleText)
    Q_PROPERTY(bool hasSecondaryAction READ hasSecondaryAction)
public:
    QString title;
    std::optional<QString> subtitle;
    QString symbolName;
    ImportBannerStyle style = ImportBannerStyle::Info;
    QString primaryActionTitle;
    std::optional<QString> secondaryActionTitle;

    // An empty subtitle shows like an absent one.
    QString subtitleText() const { return subtitle.value_or(QString()); }
    QString secondaryTitleText() const { return secondaryActionTitle.value_or(QString()); }
    bool hasSecondaryAction() const { return secondaryActionTitle.has_value(); }
    // "info", "success", "warning".
    QString styleName() const
    {
        return style == ImportBannerStyle::Success ? QStringLiteral("success")
             : style == ImportBannerStyle::Warning ? QStringLiteral("warning") : QStringLiteral("info");
    }

    friend bool operator==(const BannerContent&, const BannerContent&) = default;
};

} // namespace velka::ui
