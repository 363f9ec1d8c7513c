#pragma once
// "History...": the steps of the loaded file's history, newest first, where
// the file is marked; "Restore to here" brings the file to the chosen step.
#include "document/HistoryJournal.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The position chosen (how many steps done), or nullopt when closed.
std::optional<size_t> ChooseHistoryPosition(QWidget* parent, const vu2::HistoryJournal& journal);

// While set, the dialog is handed to the hook instead of being shown (tests).
using HistoryDialogHook = std::function<std::optional<size_t>(const vu2::HistoryJournal& journal)>;
void SetHistoryDialogHook(HistoryDialogHook hook);

// One step as the dialog and the pop-up menu name it.
QString StepCaption(const vu2::HistoryStepInfo& step);
