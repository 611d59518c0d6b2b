#pragma once
// The October 2021 change made on a new sample, so that a later rate change (the April 2022 plan)
// can be tried on it at once.
#include "Database.h"

// Loads the tree of the 5% code with the program's own loading, ticks every department (and so
// everything below it and every product listed), and moves the ticked rows to the 12.5% code it
// created, as a run does: in one transaction with the department trigger off. No backup, no journal.
// Returns the number of products moved.
long ApplyOctober2021Run(Connection& conx);
