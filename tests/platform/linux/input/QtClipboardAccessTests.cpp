#include "platform/linux/input/QtClipboardAccess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::linux_input;

TEST(QtClipboardAccess, SnapshotRestoreAndChangeCounter)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* original = new QMimeData();
    original->setHtml(QStringLiteral("<b>secret</b>"));
    original->setText(QStringLiteral("secret"));
    original->setData(QStringLiteral("application/x-velka-test"), QByteArray("\x00\x01\x02", 3));
    clipboard->setMimeData(original);

    QtClipboardAccess access;
    const ClipboardSnapshot snapshot = access.snapshot();
    ASSERT_GE(snapshot.formats.size(), 3u);

    const quint64 before = access.changeCount();
    access.writeText(QStringLiteral("dictated "));
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), QStringLiteral("dictated "));
    EXPECT_EQ(access.changeCount(), before) << "our own write does not count";

    access.restore(snapshot);
    QCoreApplication::processEvents();
    const QMimeData* restored = clipboard->mimeData();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->text(), QStringLiteral("secret"));
    EXPECT_EQ(restored->html(), QStringLiteral("<b>secret</b>"));
    EXPECT_EQ(restored->data(QStringLiteral("application/x-velka-test")), QByteArray("\x00\x01\x02", 3));

    clipboard->setText(QStringLiteral("someone else"));
    QCoreApplication::processEvents();
    EXPECT_GT(access.changeCount(), before) << "another writer moves the counter";

    access.restore(ClipboardSnapshot{});
    EXPECT_TRUE(clipboard->text().isEmpty()) << "an empty snapshot leaves the clipboard clear";
}
