#pragma once
// The window's actions on the back office's database: the connection `conx` and the one query
// `q1` live here, owned by the window for its whole life.
#include "Database.h"
#include "MainWindowActions.h"

class DatabaseActions : public MainWindowActions {
public:
    DatabaseActions();
    void RepairTrigger(IDialogs& dialogs) override;
    LoadResult Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus) override;
    bool Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs) override;

private:
    Connection conx;
    Query q1;
};
