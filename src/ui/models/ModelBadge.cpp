#include "ui/models/ModelBadge.h"

namespace velka::ui {

namespace {
struct BadgeEntry {
    ModelBadge badge;
    const char16_t* label;
    const char16_t* icon;
    const char16_t* tone;
};

constexpr BadgeEntry kBadges[] = {
    {ModelBadge::recommended, u"Recommended", u"star.fill", u"orange"},
    {ModelBadge::fastest, u"Fastest", u"hare.fill", u"yellow"},
    {ModelBadge::highestAccuracy, u"Best Quality", u"waveform.badge.magnifyingglass", u"purple"},
    {ModelBadge::realtime, u"Realtime", u"waveform", u"cyan"},
    {ModelBadge::experimental, u"Beta", u"flask.fill", u"pink"},
    {ModelBadge::custom, u"Custom", u"slider.horizontal.3", u"gray"},
    {ModelBadge::local, u"Local", u"desktopcomputer", u"green"},
    {ModelBadge::cloud, u"Cloud", u"cloud.fill", u"blue"},
    {ModelBadge::new_, u"New", u"sparkles", u"mint"},
};

const BadgeEntry& entry(ModelBadge badge)
{
    for (const BadgeEntry& e : kBadges) {
        if (e.badge == badge) {
            return e;
        }
    }
    return kBadges[0];
}
} // namespace

QString badgeLabel(ModelBadge badge) { return QString::fromUtf16(entry(badge).label); }
QString badgeIcon(ModelBadge badge) { return QString::fromUtf16(entry(badge).icon); }
QString badgeTone(ModelBadge badge) { return QString::fromUtf16(entry(badge).tone); }

} // namespace velka::ui
