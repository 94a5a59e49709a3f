// A dialog's text area shown as an HTML page in the system's browser control, placed over
// the dialog's own text control; where that cannot be had, the text made plain goes into
// the text control itself.
#pragma once

#include <windows.h>

class BrowserSite;
struct IWebBrowser2;

struct HtmlTextView {
    HINSTANCE instance;
    HWND window;
    BrowserSite* site;
    IWebBrowser2* browser;
    const char* text;  // only during ShowText
    bool oleReady;
    bool loaded;
};

// Shows `text` (HTML or plain) in place of the text control. Once the browser has failed
// to show a page, every later text of the run goes to the text control at once.
void ShowText(HtmlTextView& view, HINSTANCE instance, HWND control, const char* text);
// Destroys the page window, if any.
void CloseView(HtmlTextView& view);
// At program end: ends OLE if this view started it.
void ReleaseView(HtmlTextView& view);
