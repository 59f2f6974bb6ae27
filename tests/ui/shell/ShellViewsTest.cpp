#include "ui/history/HistoryScreenPresenter.h"
#include "ui/inbox/InboxScreenPresenter.h"
#include "ui/shell/MainWindowPresenter.h"
#include "ui/shell/MainWindowShell.h"
#include "ui/shell/MenuBarPresenter.h"
#include "ui/shell/NowScreenPresenter.h"
#include "ui/shell/TrayPopupWindow.h"

#include "ShellFixture.h"
#include "support/RunTask.h"
#include "support/ui/FakeUiPorts.h"

#include <QCoreApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_FeedbackPlugin)
Q_IMPORT_QML_PLUGIN(Velka_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Velka_InboxPlugin)
Q_IMPORT_QML_PLUGIN(Velka_ShellPlugin)

namespace velka::ui {
namespace {

// The three views loaded over the fakes on the offscreen platform: they load without errors,
// show what their presenters say and hand actions back to them.
class ShellViews : public ::testing::Test {
protected:
    ShellViews() { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    std::unique_ptr<QObject> load(const QString& name, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Velka/Shell/") + name + QStringLiteral(".qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return object;
    }
    template <typename T = QQuickItem>
    static T* child(QObject* root, const char* objectName)
    {
        return root ? root->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
    }

    test::ShellRig rig;
    QQmlEngine engine;
};

TEST_F(ShellViews, MenuBarViewShowsTheStatusAndForwardsQuit)
{
    MenuBarPresenter presenter(*rig.model, rig.windows);
    auto view = load(QStringLiteral("MenuBarView"), {{QStringLiteral("presenter"), QVariant::fromValue(&presenter)}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(qobject_cast<QQuickItem*>(view.get())->width(), 320);
    EXPECT_EQ(qobject_cast<QQuickItem*>(view.get())->implicitWidth(), 320) << "the popup window takes this width";
    auto* status = child(view.get(), "statusTitle");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("text").toString(), presenter.statusTitle());
    EXPECT_EQ(child(view.get(), "dictationButton")->property("text").toString(), presenter.buttonTitle());
    EXPECT_EQ(child(view.get(), "languagePicker")->property("currentIndex").toInt(), presenter.languageIndex());
    // The hero badge, the header's way to the main window and the titled current-setup section.
    ASSERT_NE(child(view.get(), "heroBadge"), nullptr);
    EXPECT_EQ(child(view.get(), "headerOpenVelka")->property("help").toString(), QStringLiteral("Open Velka"));
    EXPECT_EQ(child(view.get(), "modelsButton")->property("text").toString(), QStringLiteral("Models\u2026"));
    QStringList titles;
    for (QQuickItem* item : child(view.get(), "currentSetup")->findChildren<QQuickItem*>()) {
        titles << item->property("text").toString();
    }
    for (const char* title : {"Current Setup", "Language", "AI Transform"}) {
        EXPECT_TRUE(titles.contains(QString::fromLatin1(title))) << title;
    }

    // "Quit Velka" sits in the utility bar's "More" menu.
    QObject* quit = nullptr;
    for (QObject* candidate : view->findChildren<QObject*>()) {
        if (!quit && candidate->property("text").toString() == QStringLiteral("Quit Velka")) {
            quit = candidate;
        }
    }
    ASSERT_NE(quit, nullptr);
    QMetaObject::invokeMethod(quit, "triggered");
    EXPECT_TRUE(rig.windows.calls.contains(QStringLiteral("quit")));
}

// Under a compositor the popup is translucent and its view draws the rounded backdrop; without
// one the view draws opaquely and the window is cut to the backdrop's rounded 18-point shape. A
// compositor that starts or stops is noticed at the next opening.
TEST_F(ShellViews, TrayPopupIsRoundedWithAndWithoutACompositor)
{
    MenuBarPresenter presenter(*rig.model, rig.windows);
    bool compositor = false;
    TrayPopupWindow popup(engine, presenter, TrayPopupWindow::Appearances::ignored, [&compositor] { return compositor; });
    ASSERT_NE(popup.view(), nullptr);
    for (const bool running : {false, true, false}) {
        compositor = running;
        popup.show();
        EXPECT_EQ(popup.view()->property("opaque").toBool(), !running);
        EXPECT_EQ(popup.color().alpha() < 255, running) << "translucent only under a compositor";
        const QRegion mask = popup.mask();
        if (running) {
            EXPECT_TRUE(mask.isEmpty()) << "the view's own rounded backdrop shows through the translucent window";
        } else {
            const int w = popup.width();
            const int h = popup.height();
            ASSERT_GT(h, 100);
            // Each corner is cut round: 3 points in from a corner lies outside, 9 in lies inside.
            for (const QPoint corner : {QPoint(3, 3), QPoint(w - 4, 3), QPoint(3, h - 4), QPoint(w - 4, h - 4)}) {
                EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
            }
            for (const QPoint inside : {QPoint(9, 9), QPoint(w - 10, h - 10), QPoint(w / 2, 0), QPoint(0, h / 2),
                                        QPoint(w / 2, h - 1), QPoint(w - 1, h / 2)}) {
                EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
            }
        }
        popup.hide();
    }
    // The shape follows the window's size.
    compositor = false;
    popup.show();
    popup.resize(popup.width(), popup.height() + 40);
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup.mask().contains(QPoint(3, popup.height() - 4)));
    EXPECT_TRUE(popup.mask().contains(QPoint(popup.width() / 2, popup.height() - 1)));
    popup.hide();
}

// The Now screen's menus of choices: dividers between their groups, and a check mark only on the
// current choice; no item is a checkbox.
TEST_F(ShellViews, NowScreenMenusDivideTheirGroupsAndMarkOnlyTheCurrentChoice)
{
    test::FakeNowScreenOperations operations;
    test::FakeClipboard clipboard;
    NowScreenPresenter presenter(*rig.model, operations, clipboard);
    rig.model->setTranscriptionLanguage(TranscriptionLanguageOption::german);
    rig.model->setAiTransform(AITextTransform::summarize);
    rig.model->setLastTranscriptText(QStringLiteral("hello"));
    auto view = load(QStringLiteral("NowScreen"), {{QStringLiteral("presenter"), QVariant::fromValue(&presenter)}});
    ASSERT_NE(view, nullptr);
    // "--" for a divider, "*" before a marked item's text.
    auto itemsOf = [&](const char* button) {
        QStringList out;
        QObject* menu = nullptr;
        for (QObject* candidate : child(view.get(), button)->findChildren<QObject*>()) {
            menu = menu ? menu : candidate->inherits("QQuickMenu") ? candidate : nullptr;
        }
        EXPECT_NE(menu, nullptr) << button;
        for (int i = 0; menu && i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            EXPECT_FALSE(item->property("checkable").toBool()) << button;
            out << (item->property("divider").toBool() ? QStringLiteral("--")
                    : (item->property("marked").toBool() ? QStringLiteral("*") : QString()) + item->property("text").toString());
        }
        return out;
    };
    struct Case {
        const char* button;
        QStringList head, tail;
        QString marked;
    };
    const std::vector<Case> cases = {
        {"languageMenu", {u"Auto-detect"_qs, u"--"_qs}, {u"--"_qs, u"More Languages\u2026"_qs}, u"*German"_qs},
        {"transformMenu", {u"Off"_qs, u"--"_qs}, {u"--"_qs, u"Custom\u2026"_qs}, u"*Summary"_qs},
        {"transformCopyMenu", {u"Polish"_qs, u"Summary"_qs}, {u"Professional Email"_qs, u"--"_qs, u"Custom\u2026"_qs}, {}},
    };
    for (const Case& c : cases) {
        const QStringList items = itemsOf(c.button);
        ASSERT_GE(items.size(), c.head.size() + c.tail.size()) << c.button;
        EXPECT_EQ(items.mid(0, c.head.size()), c.head) << c.button << ": " << items.join(u"|").toStdString();
        EXPECT_EQ(items.mid(items.size() - c.tail.size()), c.tail) << c.button << ": " << items.join(u"|").toStdString();
        const QStringList marked = items.filter(QRegularExpression(QStringLiteral("^\\*")));
        EXPECT_EQ(marked, c.marked.isEmpty() ? QStringList() : QStringList{c.marked}) << c.button;
        EXPECT_EQ(items.count(u"--"_qs), c.button == std::string_view("transformCopyMenu") ? 1 : 2) << c.button;
    }
}

// The Now screen's menus open inside the main window, clear of its edges, also the language menu
// whose button sits near the window's bottom right corner. The texts of a menu of choices line up
// after the room for the check mark; those of the menu of actions, which never marks an item,
// start where the item's content does.
TEST_F(ShellViews, NowScreenMenusStayInsideTheWindowAndIndentOnlyForMarks)
{
    test::FakeNowScreenOperations operations;
    test::FakeClipboard clipboard;
    MenuBarPresenter menuPresenter(*rig.model, rig.windows);
    rig.model->setLastTranscriptText(QStringLiteral("hello"));
    MainWindowShell shell(*rig.model, engine, menuPresenter, operations, clipboard, {});
    QQuickWindow* window = shell.window();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));
    const QRectF inside = QRectF(QPointF(0, 0), window->size()).adjusted(8, 8, -8, -8);

    struct Case {
        const char* button;
        bool marks;
    };
    for (const Case& c : {Case{"languageMenu", true}, Case{"transformMenu", true}, Case{"transformCopyMenu", false}}) {
        auto* button = child(window, c.button);
        ASSERT_NE(button, nullptr) << c.button;
        QObject* menu = nullptr;
        for (QObject* candidate : button->findChildren<QObject*>()) {
            menu = menu ? menu : candidate->inherits("QQuickMenu") ? candidate : nullptr;
        }
        ASSERT_NE(menu, nullptr) << c.button;
        QMetaObject::invokeMethod(button, "clicked");
        ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); })) << c.button;

        auto* background = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        const QRectF drawn = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
        EXPECT_TRUE(inside.contains(drawn)) << c.button << " drawn at " << drawn.x() << "," << drawn.y() << " "
                                            << drawn.width() << "x" << drawn.height() << " in a window of "
                                            << window->width() << "x" << window->height();

        QList<qreal> starts;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (!item || item->property("divider").toBool()) {
                continue;
            }
            auto* content = item->property("contentItem").value<QQuickItem*>();
            for (QQuickItem* part : content->childItems()) {
                if (part->isVisible() && part->property("text").toString() == item->property("text").toString()) {
                    starts << part->mapToItem(content, QPointF(0, 0)).x();
                }
            }
        }
        ASSERT_FALSE(starts.isEmpty()) << c.button;
        for (const qreal start : starts) {
            EXPECT_EQ(start, starts.front()) << c.button << ": the texts line up";
        }
        if (c.marks) {
            EXPECT_GE(starts.front(), 12) << c.button << ": room for the check mark";
        } else {
            EXPECT_EQ(starts.front(), 0) << c.button << ": no room for a mark it never shows";
        }
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); })) << c.button;
    }
}

TEST_F(ShellViews, NowScreenShowsThePlaceholderUntilThereIsATranscript)
{
    test::FakeNowScreenOperations operations;
    test::FakeClipboard clipboard;
    NowScreenPresenter presenter(*rig.model, operations, clipboard);
    auto view = load(QStringLiteral("NowScreen"), {{QStringLiteral("presenter"), QVariant::fromValue(&presenter)}});
    ASSERT_NE(view, nullptr);
    auto* placeholder = child(view.get(), "transcriptPlaceholder");
    auto* transcript = child(view.get(), "transcript");
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(transcript, nullptr);
    ASSERT_FALSE(presenter.hasTranscript());
    EXPECT_EQ(placeholder->property("text").toString(), presenter.transcriptPlaceholder());
    EXPECT_TRUE(placeholder->property("visible").toBool());
    EXPECT_FALSE(transcript->property("visible").toBool());
    EXPECT_EQ(child(view.get(), "dictationButton")->property("text").toString(), presenter.buttonTitle());
    EXPECT_EQ(child(view.get(), "attentionCard")->property("visible").toBool(), presenter.showsAttentionCard());

    rig.model->setLastTranscriptText(QStringLiteral("  hello there  "));
    EXPECT_EQ(transcript->property("text").toString(), QStringLiteral("hello there"));
    EXPECT_TRUE(transcript->property("visible").toBool());
    EXPECT_FALSE(placeholder->property("visible").toBool());
}

// The Now screen draws its titles: the last result's, every row of the controls card, the engine
// badge and the provider popover's footnote.
TEST_F(ShellViews, NowScreenTitlesItsCardsRowsAndEngine)
{
    test::FakeNowScreenOperations operations;
    test::FakeClipboard clipboard;
    NowScreenPresenter presenter(*rig.model, operations, clipboard);
    auto view = load(QStringLiteral("NowScreen"), {{QStringLiteral("presenter"), QVariant::fromValue(&presenter)}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(child(view.get(), "lastResultTitle")->property("text").toString(), QStringLiteral("Last Result"));

    QStringList texts;
    for (QQuickItem* item : child(view.get(), "controlsCard")->findChildren<QQuickItem*>()) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty() && item->metaObject()->indexOfProperty("font") >= 0
            && item->metaObject()->indexOfProperty("elide") >= 0) {
            texts << text;
        }
    }
    for (const char* title : {"Language", "Transform", "Destination", "Duration"}) {
        EXPECT_TRUE(texts.contains(QString::fromLatin1(title))) << title << " is missing from " << texts.join(", ").toStdString();
    }

    auto* badge = child(view.get(), "engineBadge");
    ASSERT_NE(badge, nullptr);
    bool namesEngine = false;
    for (QQuickItem* item : badge->findChildren<QQuickItem*>()) {
        namesEngine = namesEngine || item->property("text").toString() == presenter.engineName();
    }
    EXPECT_TRUE(namesEngine);
    auto* footnote = view->findChild<QObject*>(QStringLiteral("providerFootnote"));
    ASSERT_NE(footnote, nullptr);
    EXPECT_EQ(footnote->property("text").toString(), presenter.providerFootnote());
    EXPECT_FALSE(presenter.providerFootnote().isEmpty());

    // "More Languages…" opens the General settings rather than being taken for a language.
    auto* languages = child(view.get(), "languageMenu");
    ASSERT_NE(languages, nullptr);
    QJSValue choose = languages->property("choose").value<QJSValue>();
    ASSERT_TRUE(choose.isCallable());
    const TranscriptionLanguageOption before = rig.model->transcriptionLanguage();
    rig.model->setPreferencesTab(PreferencesTab::models);
    const int shows = rig.env.settingsWindow->shows;
    choose.call({QStringLiteral("more")});
    EXPECT_EQ(rig.model->transcriptionLanguage(), before);
    EXPECT_EQ(rig.model->preferencesTab(), PreferencesTab::general);
    EXPECT_EQ(rig.env.settingsWindow->shows, shows + 1);
}

TEST_F(ShellViews, MainWindowFollowsTheSelectedScreenWithinItsSizeLimits)
{
    test::FakeNowScreenOperations operations;
    test::FakeClipboard clipboard;
    test::FakeHistoryPort history;
    test::FakeModelAvailability availability;
    test::FakePostTransformPort transforms;
    test::FakeFileRevealer revealer;
    test::FakeInboxPort inbox;
    auto playback = std::make_shared<test::FakePlaybackState>();
    MainWindowPresenter presenter(*rig.model);
    NowScreenPresenter now(*rig.model, operations, clipboard);
    HistoryScreenPresenter historyPresenter(HistoryScreenPresenter::Layout::compact, history, availability, transforms,
                                            clipboard, revealer, test::fakePlaybackFactory(playback));
    InboxScreenPresenter inboxPresenter(inbox, transforms, clipboard, revealer, test::fakePlaybackFactory(playback));
    auto window = load(QStringLiteral("MainWindow"), {{QStringLiteral("presenter"), QVariant::fromValue(&presenter)},
                                                      {QStringLiteral("nowPresenter"), QVariant::fromValue(&now)},
                                                      {QStringLiteral("historyPresenter"), QVariant::fromValue(&historyPresenter)},
                                                      {QStringLiteral("inboxPresenter"), QVariant::fromValue(&inboxPresenter)}});
    ASSERT_NE(window, nullptr);
    auto* quick = qobject_cast<QQuickWindow*>(window.get());
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->objectName(), QStringLiteral("main"));
    EXPECT_EQ(quick->minimumSize(), MainWindowPresenter::minimumSize);
    EXPECT_EQ(quick->maximumSize(), MainWindowPresenter::maximumSize);

    auto* screens = child(window.get(), "screens");
    ASSERT_NE(screens, nullptr);
    EXPECT_EQ(screens->property("currentIndex").toInt(), 0);
    rig.model->setMainSelection(MainSelection::history);
    EXPECT_EQ(screens->property("currentIndex").toInt(), 1);
    presenter.showInbox();
    EXPECT_EQ(screens->property("currentIndex").toInt(), 2);
    EXPECT_EQ(rig.model->mainSelection(), MainSelection::inbox);
}

// The application's main window over the stand-in History and Inbox: it loads once, and the
// feedback sheet the model presents is a modal dialog of it whose closing ends the presentation.
TEST_F(ShellViews, MainWindowShellPresentsTheFeedbackSheetAsADialog)
{
    test::FakeNowScreenOperations operations;
    test::FakeClipboard clipboard;
    MenuBarPresenter menu(*rig.model, rig.windows);
    MainWindowShell shell(*rig.model, engine, menu, operations, clipboard, {});
    QQuickWindow* window = shell.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shell.window(), window);
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->property("menuPresenter").value<QObject*>(), &menu);

    rig.model->setIsFeedbackSheetPresented(true);
    auto* dialog = window->property("feedbackDialog").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("feedbackDialog"));
    EXPECT_TRUE(dialog->property("modal").toBool());
    EXPECT_TRUE(dialog->property("opened").toBool() || dialog->property("visible").toBool());

    QMetaObject::invokeMethod(dialog, "close");
    EXPECT_TRUE(test::waitUntil([&] { return window->property("feedbackDialog").value<QObject*>() == nullptr; }));
    EXPECT_FALSE(rig.model->isFeedbackSheetPresented());
    // A second presentation opens a fresh sheet.
    rig.model->setIsFeedbackSheetPresented(true);
    EXPECT_NE(window->property("feedbackDialog").value<QObject*>(), nullptr);
    // A target application brings the "Fix Insertion for" entries; the window is then torn down
    // with them (this once crashed on exit).
    rig.model->setLastInsertionTargetApp(InsertionTargetApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")});
    rig.model->setLastInsertionTargetApp(std::nullopt);
    rig.model->setLastInsertionTargetApp(InsertionTargetApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")});
}

} // namespace
} // namespace velka::ui
