#pragma once
// The window's actions on the back office's database: the connection `conx` and the one query
// `q1` live here, owned by the window for its whole life.
#include "Database.h"
#include "MainWindowActions.h"

#include <string>

class DatabaseActions : public MainWindowActions {
public:
    // `markerFolder`: where the trigger marker lives; empty: beside the executable. `plan`: the
    // change the window makes.
    explicit DatabaseActions(std::string markerFolder = {}, ChangeoverPlan plan = BuiltInPlan());
    std::string DepartmentsHeading() const override;
    void RepairTrigger(IDialogs& dialogs) override;
    LoadResult Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus,
                    IProgress& progress) override;
    bool Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs,
             IProgress& progress) override;

private:
    Connection conx;
    Query q1;
    std::string markerFolder_;
    ChangeoverPlan plan_;
    bool planChecked_ = false; // loading found the plan's codes in this database
    BackOfficeDatabase database_; // what loading opened `conx` on
    int fivePercentId_ = 0;
    std::string sourceCode_; // as a plan file's journal names its codes
    std::string targetCode_;
};
