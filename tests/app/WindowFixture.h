/*
 * Builds a TfmMain on a FakeActions loader for each test and offers lookups into its child
 * widgets, tree model and store. Nothing is built in SetUp, and the lookups dereference the
 * window, so a test calls Make or Show first. Make leaves the window hidden; Show also waits until
 * it is exposed.
 */
#pragma once
// A main window on a fake loader, shown offscreen as the program shows it.
#include "DepartmentTreeModel.h"
#include "DepartmentTreeView.h"
#include "FakeActions.h"
#include "ProductGridView.h"
#include "SimplePanel.h"
#include "TfmMain.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class WindowFixture : public ::testing::Test {
protected:
    // Creates the window; `setup` fills in the fake loader before the window is shown.
    TfmMain& Make(const std::function<void(FakeActions&)>& setup = {})
    {
        auto actions = std::make_unique<FakeActions>();
        // Taken before the move below empties `actions`. Tests steer the loader through this
        // pointer, which must not be used after TearDown has destroyed the window.
        fake = actions.get();
        if (setup)
            setup(*fake);
        window = std::make_unique<TfmMain>(std::move(actions));
        return *window;
    }
    TfmMain& Show(const std::function<void(FakeActions&)>& setup = {})
    {
        Make(setup);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    void TearDown() override { window.reset(); }

    template <typename T = QWidget>
    T* Child(const char* name) const
    {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        // A failed EXPECT records the missing name but does not return, so the caller still
        // receives the null pointer.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    DepartmentTreeView* tv() const { return Child<DepartmentTreeView>("tv"); }
    ProductGridView* lb() const { return Child<ProductGridView>("lb"); }
    QString Heading() const { return Child<SimplePanel>("pn02")->caption(); }
    QModelIndex IndexOf(int node) const { return window->treeModel().indexOfNode(node); }
    QString Value(int node, const std::string& ident) const
    {
        return QString::fromStdString(window->store().ReadString(window->tree().Key(node), ident, "N"));
    }

    FakeActions* fake = nullptr;
    std::unique_ptr<TfmMain> window;
};
