// The dialogs in the language of the run's translation table: texts, size and direction.
#pragma once

#include <windows.h>

// Every dialog procedure calls this first for every message: WM_SETFONT applies the text
// direction, WM_INITDIALOG translates and scales the dialog `name` (its resource name).
void TranslateDialogHook(HWND window, UINT message, const char* name);
// Lays the window out right to left when the table asks for it.
void ApplyTextDirection(HWND window);
// The caption and every child's text through the table, and the size entry applied.
void TranslateDialog(HWND window, const char* name);
