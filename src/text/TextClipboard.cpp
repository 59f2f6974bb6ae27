#include "text/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velka {

TextClipboard::~TextClipboard() = default;

void SystemTextClipboard::replaceWithPlainText(const QString& text)
{
    // Only a graphical application has a clipboard; on a plain core application Qt would hand out
    // a clipboard object whose first use crashes.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace velka
