#pragma once

// The desktop palette the window harnesses draw with, light or dark, so their screenshots show
// the windows as a desktop in either appearance would (disabled text included).

#include <QColor>
#include <QPalette>

namespace velka::test {

inline QPalette harnessPalette(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf7);
    const QColor text = dark ? QColor(0xec, 0xec, 0xec) : QColor(0x1d, 0x1d, 0x1f);
    const QColor base = dark ? QColor(0x26, 0x26, 0x26) : QColor(Qt::white);
    const QColor button = dark ? QColor(0x38, 0x38, 0x38) : QColor(0xfb, 0xfb, 0xfd);
    const QColor disabled = dark ? QColor(0x6e, 0x6e, 0x73) : QColor(0xa1, 0xa1, 0xa6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x2c, 0x2c, 0x2c) : QColor(0xf0, 0xf0, 0xf2));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Light, dark ? QColor(0x48, 0x48, 0x48) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, dark ? QColor(0x40, 0x40, 0x40) : QColor(0xe5, 0xe5, 0xea));
    p.setColor(QPalette::Mid, dark ? QColor(0x30, 0x30, 0x30) : QColor(0xc7, 0xc7, 0xcc));
    p.setColor(QPalette::Dark, dark ? QColor(0x18, 0x18, 0x18) : QColor(0x8e, 0x8e, 0x93));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

} // namespace velka::test
