#include "support/input/FakeTextInsertionPlatform.h"

#include "input/TextInsertionService.h"

namespace velka::test {

std::optional<QString> FakeAccessibleElement::value()
{
    if (!m_c->valueReadable) {
        return std::nullopt;
    }
    return m_c->value;
}

std::optional<TextSelection> FakeAccessibleElement::selectedRange()
{
    if (!m_c->selectionReadable) {
        return std::nullopt;
    }
    return m_c->selection;
}

std::optional<QString> FakeAccessibleElement::selectedText()
{
    if (!m_c->selectedTextReadable) {
        return std::nullopt;
    }
    const QList<uint> cps = m_c->value.toUcs4();
    const auto from = std::clamp<qint64>(m_c->selection.location, 0, cps.size());
    const auto to = std::clamp<qint64>(m_c->selection.location + m_c->selection.length, from, cps.size());
    const QList<uint> part = cps.mid(from, to - from);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(part.constData()), part.size());
}

bool FakeAccessibleElement::replaceSelection(const QString& text)
{
    m_c->calls << QStringLiteral("replaceSelection");
    if (!m_c->acceptsSelectionWrite) {
        return false;
    }
    if (m_c->selectionWriteIsNoOp) {
        return true;
    }
    const auto spliced = TextInsertionService::splice(m_c->value, m_c->selection, text);
    if (!spliced) {
        return false;
    }
    m_c->value = spliced->first;
    m_c->selection = spliced->second;
    return true;
}

bool FakeAccessibleElement::setValue(const QString& value)
{
    m_c->calls << QStringLiteral("setValue");
    if (!m_c->acceptsValueWrite) {
        return false;
    }
    if (!m_c->valueWriteIsNoOp) {
        m_c->value = value;
    }
    return true;
}

bool FakeAccessibleElement::setSelectedRange(TextSelection range)
{
    m_c->calls << QStringLiteral("setSelectedRange(%1,%2)").arg(range.location).arg(range.length);
    m_c->selection = range;
    return true;
}

QString FakeClipboard::plainText() const
{
    for (const auto& [format, data] : contents.formats) {
        if (format == QStringLiteral("text/plain")) {
            return QString::fromUtf8(data);
        }
    }
    return QString();
}

} // namespace velka::test
