// The main dialog's procedure and the info box's subclass.
#pragma once
#include <windows.h>

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK info_box_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
