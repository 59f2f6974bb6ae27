#pragma once

// The coloured badges of the model option cards. The symbol names go through the icon table of
// the QML components; the colour is a tone name the views map to the theme's colours.

#include <QString>

namespace velka::ui {

enum class ModelBadge { recommended, fastest, highestAccuracy, realtime, experimental, custom, local, cloud, new_ };

// "Recommended", "Fastest", "Best Quality", "Realtime", "Beta", "Custom", "Local", "Cloud", "New".
QString badgeLabel(ModelBadge badge);
QString badgeIcon(ModelBadge badge);
// "orange", "yellow", "purple", "cyan", "pink", "gray", "green", "blue", "mint".
QString badgeTone(ModelBadge badge);

} // namespace velka::ui
