#include "text/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velka {

TextClipboard::~TextClipboard() = default;

void SystemTextClipboard::replaceWithPlainText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace velka
