#include "ui/components/PostTransformPort.h"

#include <QVariantMap>

namespace velka::ui {

PostTransformPort::~PostTransformPort() = default;

QString transformTitle(AITextTransform transform)
{
    switch (transform) {
    case AITextTransform::polish:
        return QStringLiteral("Polish");
    case AITextTransform::summarize:
        return QStringLiteral("Summary");
    case AITextTransform::translate:
        return QStringLiteral("Translate \u2192 English");
    case AITextTransform::professionalEmail:
        return QStringLiteral("Professional Email");
    case AITextTransform::custom:
        return QStringLiteral("Custom");
    case AITextTransform::none:
        break;
    }
    return {};
}

QList<TransformMenuEntry> transformMenuEntries()
{
    QList<TransformMenuEntry> entries;
    for (AITextTransform transform : PostFinishTextTransform::menuTransforms()) {
        entries.append({transform, transformTitle(transform)});
    }
    entries.append({AITextTransform::custom, QStringLiteral("Custom\u2026")});
    return entries;
}

QVariantList transformMenuEntriesForQml()
{
    QVariantList list;
    for (const TransformMenuEntry& entry : transformMenuEntries()) {
        list.append(QVariantMap{{QStringLiteral("title"), entry.title},
                                {QStringLiteral("dividerBefore"), entry.transform == AITextTransform::custom}});
    }
    return list;
}

PostTransformPresentation presentPostTransform(const PostTransformState& state)
{
    PostTransformPresentation p;
    p.menuTitle = QStringLiteral("Transform & Copy");
    switch (state.kind) {
    case PostTransformState::Kind::idle:
        break;
    case PostTransformState::Kind::transforming:
        p.hasStatusLine = true;
        p.statusLine = QStringLiteral("Transforming\u2026");
        p.statusIsError = true;
        p.menuTitle = QStringLiteral("Transforming");
        p.isTransforming = true;
        break;
    case PostTransformState::Kind::copied:
        p.hasStatusLine = true;
        p.statusLine = QStringLiteral("Copied");
        break;
    case PostTransformState::Kind::failed:
        p.hasStatusLine = true;
        p.statusLine = state.message;
        p.statusIsError = true;
        break;
    }
    return p;
}

} // namespace velka::ui
