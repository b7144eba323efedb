#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

#ifndef TARNFIELD_PROGRAM
#error "TARNFIELD_PROGRAM must name the program whose start is measured"
#endif

namespace
{

using Clock = std::chrono::steady_clock;

constexpr const char* windowTitle = "Ostrand Tarnfield";
constexpr auto launchTimeout = std::chrono::seconds (30);
constexpr auto closeTimeout = std::chrono::seconds (10);

double millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

// Windows of the program come and go while they are looked at; a request about
// one that is already gone must not end the benchmark.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// One property of a window as the server holds it, of any type; format 0
// and no data when the window has no such property.
struct WindowProperty
{
    WindowProperty (Display* display, Window window, Atom name)
    {
        unsigned long bytesLeft = 0;
        if (XGetWindowProperty (display, window, name, 0, 256, False, AnyPropertyType, &type, &format, &items,
                                &bytesLeft, &data) != Success ||
            data == nullptr)
        {
            format = 0;
            items = 0;
            data = nullptr;
        }
    }

    ~WindowProperty()
    {
        if (data != nullptr)
            XFree (data);
    }

    WindowProperty (const WindowProperty&) = delete;
    WindowProperty& operator= (const WindowProperty&) = delete;

    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;
};

// Watches the X server from outside, as a user would see the screen: a second
// client that learns of every new top-level window and reads pixels back. The
// program under test is not changed or told anything.
class WindowWatcher
{
public:
    WindowWatcher()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        XSetErrorHandler (ignoreXError);
        root = DefaultRootWindow (display);
        pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        protocolsAtom = XInternAtom (display, "WM_PROTOCOLS", False);
        deleteWindowAtom = XInternAtom (display, "WM_DELETE_WINDOW", False);
        XSelectInput (display, root, SubstructureNotifyMask);
        XSync (display, False);
    }

    ~WindowWatcher()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowWatcher (const WindowWatcher&) = delete;
    WindowWatcher& operator= (const WindowWatcher&) = delete;

    bool isConnected() const noexcept { return display != nullptr; }

    // Waits until process `pid` has a viewable window with the program's
    // title; returns it, or 0 when `deadline` passed first. Windows are
    // followed from their creation, so under a window manager that reparents
    // them their own map event still arrives here.
    Window waitForViewableWindow (pid_t pid, Clock::time_point deadline)
    {
        while (Clock::now() < deadline)
        {
            if (XPending (display) == 0)
            {
                waitForEvents (deadline);
                continue;
            }

            XEvent event;
            XNextEvent (display, &event);
            Window candidate = 0;

            if (event.type == CreateNotify)
            {
                candidate = event.xcreatewindow.window;
                XSelectInput (display, candidate, StructureNotifyMask | PropertyChangeMask);
            }
            else if (event.type == MapNotify)
                candidate = event.xmap.window;
            else if (event.type == PropertyNotify)
                candidate = event.xproperty.window;

            // Checked after selecting its events, so that a window mapped in
            // between is not missed.
            if (candidate != 0 && isViewableWindowOf (candidate, pid))
                return candidate;
        }

        return 0;
    }

    // Waits until `window` shows more than one colour: the program has drawn
    // into it. A window not yet drawn holds its background, or the black of
    // the screen behind it on a server without a window manager; on a desktop
    // whose windows show through, this test could succeed too early.
    bool waitForContent (Window window, Clock::time_point deadline)
    {
        while (Clock::now() < deadline)
        {
            if (showsMoreThanOneColour (window))
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return false;
    }

    // Asks `window` to close, as its title bar's close button would.
    void requestClose (Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocolsAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (deleteWindowAtom);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

private:
    void waitForEvents (Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
        pollfd connection{ConnectionNumber (display), POLLIN, 0};
        poll (&connection, 1, static_cast<int> (std::clamp<long long> (left.count(), 0, 100)));
    }

    bool isViewableWindowOf (Window window, pid_t pid)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;

        return readPid (window) == static_cast<long> (pid) && hasTitle (window);
    }

    long readPid (Window window)
    {
        const WindowProperty pid (display, window, pidAtom);
        return pid.type == XA_CARDINAL && pid.format == 32 && pid.items == 1
                   ? *reinterpret_cast<const long*> (pid.data)
                   : -1;
    }

    // Compares WM_NAME as raw bytes: the program sets it as UTF8_STRING, which
    // XFetchName does not return.
    bool hasTitle (Window window)
    {
        const WindowProperty name (display, window, XA_WM_NAME);
        return name.format == 8 && name.items == std::strlen (windowTitle) &&
               std::memcmp (name.data, windowTitle, name.items) == 0;
    }

    bool showsMoreThanOneColour (Window window)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return false;

        auto* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (attributes.width),
                                 static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;

        const auto first = XGetPixel (image, 0, 0);
        bool differs = false;
        for (int y = 0; y < image->height && !differs; ++y)
            for (int x = 0; x < image->width && !differs; ++x)
                differs = XGetPixel (image, x, y) != first;

        XDestroyImage (image);
        return differs;
    }

    Display* display = nullptr;
    Window root = 0;
    Atom pidAtom = None;
    Atom protocolsAtom = None;
    Atom deleteWindowAtom = None;
};

// Starts `path` with this process's environment (and so its DISPLAY), its
// output discarded; returns its process ID, or -1.
pid_t launch (const char* path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    char* const arguments[] = {const_cast<char*> (path), nullptr};
    pid_t pid = -1;
    const auto failed = posix_spawn (&pid, path, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    return failed != 0 ? -1 : pid;
}

// Closes the program through its window when it has one and waits for it to
// end; one that does not end in time is killed. True when it ended by itself
// with status 0.
bool endProgram (WindowWatcher& watcher, pid_t pid, Window window)
{
    if (window != 0)
        watcher.requestClose (window);
    else
        kill (pid, SIGTERM);

    const auto deadline = Clock::now() + closeTimeout;
    int status = 0;

    while (Clock::now() < deadline)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return false;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// From starting the program until its window is on the screen (mapped and
// viewable), and until it shows drawn content: the welcome page, since that
// is what the window opens with. The program is closed through its window
// after each start, as a user would close it.
void programStartToFirstWindow (benchmark::State& state)
{
    WindowWatcher watcher;
    if (!watcher.isConnected())
    {
        state.SkipWithError ("no X display: run under xvfb-run");
        return;
    }

    std::vector<double> mappedMs;
    std::vector<double> drawnMs;
    int uncleanEnds = 0;

    for (auto _ : state)
    {
        const auto started = Clock::now();
        const auto pid = launch (TARNFIELD_PROGRAM);
        if (pid < 0)
        {
            state.SkipWithError ("cannot start " TARNFIELD_PROGRAM);
            break;
        }

        const auto deadline = started + launchTimeout;
        const auto window = watcher.waitForViewableWindow (pid, deadline);
        const auto mappedAt = Clock::now();
        const auto drawn = window != 0 && watcher.waitForContent (window, deadline);
        const auto drawnAt = Clock::now();

        if (!endProgram (watcher, pid, window))
            ++uncleanEnds;

        if (!drawn)
        {
            state.SkipWithError (window == 0 ? "no window appeared" : "the window stayed blank");
            break;
        }

        mappedMs.push_back (millisecondsBetween (started, mappedAt));
        drawnMs.push_back (millisecondsBetween (started, drawnAt));
        state.SetIterationTime (mappedMs.back() / 1000.0);
    }

    if (mappedMs.empty())
        return;

    state.counters["mapped_ms_median"] = median (mappedMs);
    state.counters["mapped_ms_min"] = *std::min_element (mappedMs.begin(), mappedMs.end());
    state.counters["mapped_ms_max"] = *std::max_element (mappedMs.begin(), mappedMs.end());
    state.counters["drawn_ms_median"] = median (drawnMs);
    state.counters["drawn_ms_min"] = *std::min_element (drawnMs.begin(), drawnMs.end());
    state.counters["drawn_ms_max"] = *std::max_element (drawnMs.begin(), drawnMs.end());
    // The first start in a row, with the least of the program in caches.
    state.counters["first_mapped_ms"] = mappedMs.front();
    state.counters["first_drawn_ms"] = drawnMs.front();
    state.counters["unclean_ends"] = uncleanEnds;
}

} // namespace

// Whole program starts: ten are enough to see the spread.
BENCHMARK (programStartToFirstWindow)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
