#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(CancelToken, CopiesShareStateAndCallbacksRunOnce)
{
    CancelToken token;
    CancelToken copy = token;
    int calls = 0;
    token.onCancel([&] { ++calls; });
    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);
    // Registering after cancellation runs at once.
    token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);
}

TEST(CancelToken, ChildFollowsParentButNotTheOtherWay)
{
    CancelToken parent;
    CancelToken child = parent.child();
    CancelToken grandChild = child.child();
    CancelToken sibling = parent.child();

    sibling.cancel();
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(child.isCancelled());

    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandChild.isCancelled());

    CancelToken late = parent.child();
    EXPECT_TRUE(late.isCancelled());
}

TEST(CancelToken, NoneNeverCancelsAndRemovedCallbacksDoNotRun)
{
    CancelToken none = CancelToken::none();
    none.cancel();
    EXPECT_FALSE(none.isCancelled());
    EXPECT_NO_THROW(none.throwIfCancelled());
    EXPECT_FALSE(none.child().isCancelled());

    CancelToken token;
    bool ran = false;
    const auto id = token.onCancel([&] { ran = true; });
    token.removeCallback(id);
    token.cancel();
    EXPECT_FALSE(ran);
}

TEST(CancelToken, DroppedChildDetachesFromParent)
{
    CancelToken parent;
    { CancelToken child = parent.child(); }
    EXPECT_NO_THROW(parent.cancel());
}

TEST(Error, MessagesAndTypeNamesOfAnyException)
{
    auto of = [](auto e) { return std::make_exception_ptr(e); };
    EXPECT_EQ(errorMessage(of(Error("Disk full.", "StorageError"))), "Disk full.");
    EXPECT_EQ(errorTypeName(of(Error("Disk full.", "StorageError"))), "StorageError");
    EXPECT_EQ(errorTypeName(of(CancelledError())), "CancellationError");
    EXPECT_TRUE(isCancellation(of(CancelledError())));
    EXPECT_FALSE(isCancellation(of(Error("x"))));
    EXPECT_EQ(errorMessage(of(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(errorTypeName(of(42)), "unknown");
}
