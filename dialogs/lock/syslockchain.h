#pragma once
// A chain of the lock dialogs: each dialog closes before the next opens, so the user sees one
// of them at a time above the lock dialog.

#include <memory>

#include "dialogs/lock/syslockdlgbase.h"

// The dialog of a step (nullptr for a resource number that is no dialog of the chain).
std::unique_ptr<CSysLockDlgBase> CreateLockDialog(CLockContext& ctx, const LockStep& step, QWidget* pParent);

// Opens the dialog of first modally, then whatever each closed dialog asks for, until one asks
// for nothing.
void RunLockChain(CLockContext& ctx, QWidget* pParent, LockStep first);
