#include "front/win32/html_view.h"

// The OLE and browser headers need the definitions of windows.h first.
#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>

#include "platform/html_text.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {

constexpr char kClassName[] = "ZubHtmlClassName";
constexpr DWORD kDocumentWaitMs = 10000;

// Set once the browser path has failed: for the rest of the run every text goes to the
// plain text control at once instead of paying the same wait again.
bool gBrowserFailed = false;

// The fallback reports nothing to the user; a debugger's output says why it was taken.
void NoteFallback(const char* why) {
    char line[96];
    CopyString(line, "zubsfx: plain text: ");
    AppendString(line, why);
    AppendString(line, "\n");
    OutputDebugStringA(line);
}

void BrowserFailed(const char* why) {
    gBrowserFailed = true;
    NoteFallback(why);
}

// Listens to the browser's navigation events: an error, or a navigation that completed,
// tells early whether a document can still come.
class NavigationEvents : public IDispatch {
  public:
    bool failed = false;
    bool completed = false;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, DIID_DWebBrowserEvents2) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        if (id == DISPID_NAVIGATEERROR) failed = true;
        if (id == DISPID_DOCUMENTCOMPLETE) completed = true;
        return S_OK;
    }

  private:
    virtual ~NavigationEvents() = default;
    ULONG references_ = 1;
};

}  // namespace

// The container the browser object lives in: client site, in-place site, frame and an
// empty automation interface, in that order, all one object.
class BrowserSite : public IOleClientSite,
                    public IOleInPlaceSite,
                    public IOleInPlaceFrame,
                    public IDispatch {
  public:
    explicit BrowserSite(HWND host) : host_(host) {}

    IUnknown* browserObject = nullptr;
    RECT rect = {0, 0, 0, 0};

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (IsEqualIID(iid, IID_IDispatch))
            *out = static_cast<IDispatch*>(this);
        else if (IsEqualIID(iid, IID_IUnknown))
            *out = static_cast<IOleClientSite*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --references_;
        if (left == 0) {
            if (browserObject != nullptr) browserObject->Release();
            delete this;
        }
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the site and the frame
    STDMETHODIMP GetWindow(HWND* window) override {
        if (!IsWindow(host_)) return S_FALSE;
        *window = host_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        RECT client;
        GetClientRect(host_, &client);
        SetRect(position, 0, 0, client.right, client.bottom);
        *clip = *position;
        info->cb = 20;
        info->fMDIApp = FALSE;
        info->hwndFrame = host_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

  private:
    virtual ~BrowserSite() = default;
    ULONG references_ = 1;
    HWND host_;
};

namespace {

template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid) {
    void* out = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(iid, &out))) return nullptr;
    return static_cast<Interface*>(out);
}

// UTF-8 unless the system is a Windows 95 older than build 1998, whose browser cannot
// read it.
bool UseUtf8() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version)) return true;
    return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
             (version.dwBuildNumber & 0xFFFF) < 1998);
}

// The page for a text: the header, the text (once plain text is made HTML) and, for UTF-8,
// the whole block converted, with its byte-order mark. Null when memory is short.
HGLOBAL BuildPage(const char* text) {
    bool utf8 = UseUtf8();
    size_t size = HtmlRoom(StrLen(text));
    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
    if (block == nullptr) return nullptr;
    auto* page = static_cast<char*>(GlobalLock(block));
    CopyString(page, "<html>");
    if (utf8)
        AppendString(page,
                     "<head><meta http-equiv=\"content-type\" content=\"text/html; charset="
                     "utf-8\"></head>");
    const char* body = text;
    while (*body == ' ') ++body;
    if (EqualIgnoreCaseN(body, "<html>", 6) == 0) {
        AppendString(page, body + 6);
    } else {
        AppendString(page, text);
        AppendString(page, "</html>");
    }
    if (!IsHtmlText(text)) PlainToHtml(page);
    if (utf8) {
        int length = static_cast<int>(StrLen(page)) + 1;
        auto* wide = static_cast<wchar_t*>(Allocate(size * 2));
        int wideLength = wide == nullptr ? 0
                                         : MultiByteToWideChar(CP_ACP, 0, page, length, wide,
                                                               static_cast<int>(size));
        int utf8Length = wideLength == 0
                             ? 0
                             : WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, page + 3,
                                                   static_cast<int>(size - 3), nullptr, nullptr);
        if (utf8Length != 0) {
            page[0] = static_cast<char>(0xEF);
            page[1] = static_cast<char>(0xBB);
            page[2] = static_cast<char>(0xBF);
        } else {
            // Wherever the page now declares its character set, it declares none.
            for (char* p = page; *p != 0; ++p) {
                if (StringsEqualUpTo(p, "charset=utf-8", 13)) {
                    p[8] = '_';
                    break;
                }
            }
        }
        if (wide != nullptr) Release(wide);
    }
    GlobalUnlock(block);
    return block;
}

// Dispatches every message waiting in the queue.
void DispatchWaiting() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Starts listening to the browser's navigation; null where it cannot be listened to.
IConnectionPoint* Listen(IWebBrowser2* browser, NavigationEvents* events, DWORD* cookie) {
    auto* container = Query<IConnectionPointContainer>(browser, IID_IConnectionPointContainer);
    if (container == nullptr) return nullptr;
    IConnectionPoint* point = nullptr;
    if (FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) point = nullptr;
    container->Release();
    if (point != nullptr && FAILED(point->Advise(events, cookie))) {
        point->Release();
        point = nullptr;
    }
    return point;
}

// Loads the view's text into its browser; true when the page was loaded.
bool LoadText(HtmlTextView& view) {
    auto* events = new NavigationEvents;
    DWORD cookie = 0;
    IConnectionPoint* point = Listen(view.browser, events, &cookie);
    BSTR address = SysAllocString(L"about:blank");
    HRESULT navigated = view.browser->Navigate(address, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(address);
    IStream* stream = nullptr;
    // A browser that cannot even show an empty page will never give a document.
    if (FAILED(navigated)) {
        BrowserFailed("the browser cannot navigate");
    } else if (HGLOBAL block = BuildPage(view.text)) {
        if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
            GlobalFree(block);
            stream = nullptr;
        }
    }
    IDispatch* document = nullptr;
    DWORD start = GetTickCount();
    while (stream != nullptr) {
        if (SUCCEEDED(view.browser->get_Document(&document)) && document != nullptr) break;
        document = nullptr;
        // Where the browser has said that no document comes, waiting for one is in vain:
        // a browser without its engine reports the error during the navigation itself.
        if (events->failed) {
            BrowserFailed("the navigation failed");
            break;
        }
        if (events->completed) {
            BrowserFailed("the navigation ended without a document");
            break;
        }
        DWORD waited = GetTickCount() - start;
        if (waited >= kDocumentWaitMs) {
            BrowserFailed("no document within 10 s");
            break;
        }
        // Sleeps until a message comes, then dispatches all there are: each may bring the
        // document nearer.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kDocumentWaitMs - waited, QS_ALLINPUT);
        DispatchWaiting();
    }
    bool loaded = false;
    if (document != nullptr) {
        if (auto* persist = Query<IPersistStreamInit>(document, IID_IPersistStreamInit)) {
            persist->InitNew();
            loaded = SUCCEEDED(persist->Load(stream));
            persist->Release();
        }
        document->Release();
        if (!loaded) BrowserFailed("the document does not take the page");
    }
    if (stream != nullptr) stream->Release();
    if (point != nullptr) {
        point->Unadvise(cookie);
        point->Release();
    }
    events->Release();
    return loaded;
}

void BuildBrowser(HtmlTextView& view, HWND window) {
    int nt = WinNtVersion();
    // The browser control of NT 4 and older cannot be hosted like this.
    if (nt >= 1 && nt <= 4) {
        BrowserFailed("the browser control of this system cannot be hosted");
        return;
    }
    view.window = window;
    view.site = new BrowserSite(window);
    CLSID id;
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &id))) {
        BrowserFailed("no browser control");
        return;
    }
    void* object = nullptr;
    if (FAILED(CoCreateInstance(id, nullptr, 5, IID_IUnknown, &object))) {
        BrowserFailed("no browser control");
        return;
    }
    IUnknown* browser = static_cast<IUnknown*>(object);
    view.site->browserObject = browser;
    IOleClientSite* site = static_cast<IOleClientSite*>(view.site);
    if (auto* ole = Query<IOleObject>(browser, IID_IOleObject)) {
        ole->SetClientSite(site);
        ole->Release();
    }
    if (auto* persist = Query<IPersistStreamInit>(browser, IID_IPersistStreamInit)) {
        persist->InitNew();
        persist->Release();
    }
    if (auto* ole = Query<IOleObject>(browser, IID_IOleObject)) {
        ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &view.site->rect);
        ole->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, window, &view.site->rect);
        ole->Release();
    }
    if (auto* ole = Query<IOleObject>(browser, IID_IOleObject)) {
        ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window, &view.site->rect);
        ole->Release();
    }
    view.browser = Query<IWebBrowser2>(browser, IID_IWebBrowser2);
    if (view.browser == nullptr) {
        BrowserFailed("the browser has no automation interface");
        return;
    }
    view.browser->put_Offline(VARIANT_TRUE);
    view.loaded = LoadText(view);
}

void DestroyBrowser(HtmlTextView& view) {
    if (view.browser != nullptr) view.browser->Release();
    view.browser = nullptr;
    if (view.site != nullptr) {
        if (auto* ole = Query<IOleObject>(view.site->browserObject, IID_IOleObject)) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
            ole->Release();
        }
        // The site releases the browser object itself when it goes.
        view.site->Release();
    }
    view.site = nullptr;
}

LRESULT CALLBACK HtmlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<HtmlTextView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE:
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
            break;
        case WM_CREATE:
            if (view != nullptr) BuildBrowser(*view, window);
            break;
        case WM_DESTROY:
            if (view != nullptr) DestroyBrowser(*view);
            break;
        case WM_SIZE:
            if (view != nullptr && view->site != nullptr) {
                SetRect(&view->site->rect, 0, 0, LOWORD(lParam), HIWORD(lParam));
                if (auto* place = Query<IOleInPlaceObject>(view->site->browserObject,
                                                           IID_IOleInPlaceObject)) {
                    place->SetObjectRects(&view->site->rect, &view->site->rect);
                    place->Release();
                }
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The text made plain, in the dialog's own control.
void ShowPlainText(HWND control, const char* text) {
    ShowWindow(control, SW_SHOW);
    if (char* plain = TextForPlainControl(text)) {
        SetWindowTextA(control, plain);
        Release(plain);
    }
}

}  // namespace

void ShowText(HtmlTextView& view, HINSTANCE instance, HWND control, const char* text) {
    if (gBrowserFailed) {
        NoteFallback("the browser failed before");
        CloseView(view);
        ShowPlainText(control, text);
        return;
    }
    if (!view.oleReady) {
        // The common controls were started with the interface modules, from the system
        // folder only; OLE is started here.
        OleInitialize(nullptr);
        view.oleReady = true;
    }
    view.loaded = false;
    ShowWindow(control, SW_HIDE);

    WNDCLASSA windowClass = {};
    windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
    windowClass.lpfnWndProc = HtmlWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kClassName;
    // Registered again each time: a class that is there already stays as it is.
    RegisterClassA(&windowClass);
    view.instance = instance;
    view.text = text;

    RECT rect;
    GetWindowRect(control, &rect);
    HWND parent = GetParent(control);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    CloseView(view);
    HWND window = CreateWindowExA(0, kClassName, "", WS_CHILD, rect.left + 1, rect.top,
                                  (rect.right - rect.left) - 2, rect.bottom - rect.top, parent,
                                  nullptr, instance, &view);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    view.text = nullptr;
    if (view.loaded) return;

    // No page: the plain text instead.
    if (window != nullptr) DestroyWindow(window);
    view.window = nullptr;
    ShowPlainText(control, text);
}

void CloseView(HtmlTextView& view) {
    if (view.window != nullptr && IsWindow(view.window)) DestroyWindow(view.window);
    view.window = nullptr;
}

void ReleaseView(HtmlTextView& view) {
    if (view.oleReady) OleUninitialize();
    view.oleReady = false;
}
