#pragma once

// An application model over in-memory preferences and keychain and the manual clock, for the
// Models pane's presenters.

#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace velka::test {

class ModelsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = env.makeModel(AppModelOptions{true});
        settle();
    }
    // Runs the model's deferred steps (persisting, validation resets).
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            env.clock.runDue();
            QCoreApplication::processEvents();
        }
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

} // namespace velka::test
