/*
 * Reads a window's pixels into a shared memory image and tracks through X events whether it has
 * been drawn on. create() sets up redirection and the damage watch, grab() fills the image, and
 * picture() gives a view into it without copying, so a later grab() overwrites or frees those
 * pixels. takeDamage() drains the event queue of the connection, and also renews the pixmap name
 * when the window is resized or mapped. The connection is held by plain pointer and must outlive
 * the capture.
 */
#include "capture/window_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>

namespace capture {

struct WindowCapture::State {
  X11Connection* connection = nullptr;
  Display* display = nullptr;
  XWindowId window = 0;
  bool composite = false;
  Pixmap pixmap = 0;  // the composited contents, renamed after a resize
  int damageEvent = 0;
  Damage damage = 0;
  bool damaged = true;
  unsigned long damageTime = 0;  // server time of the last damage report
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  int imageWidth = 0;
  int imageHeight = 0;
  int grabbedWidth = 0;
  int grabbedHeight = 0;

  // The server is told to detach first, and XSync waits until it has done so. The segment is
  // unmapped through shm.shmaddr because the XImage is already destroyed by then.
  void freeImage() {
    if (!image) return;
    XShmDetach(display, &shm);
    XSync(display, False);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    image = nullptr;
    imageWidth = imageHeight = 0;
  }

  bool makeImage(int width, int height) {
    freeImage();
    const int screen = DefaultScreen(display);
    image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr, &shm,
                            static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    // The row length comes from Xlib, which may pad rows: at 400 bytes a row, 50 rows need 20000
    // bytes.
    shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                       IPC_CREAT | 0600);
    if (shm.shmid < 0) {
      XDestroyImage(image);
      image = nullptr;
      return false;
    }
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    const bool attached = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm);
    // Waits until the server has handled the attach, so that both sides hold the segment before it
    // is marked for removal.
    XSync(display, False);
    // Marked for removal now: it goes when both sides have detached, even
    // if this program dies.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
      XDestroyImage(image);
      image = nullptr;
      return false;
    }
    imageWidth = width;
    imageHeight = height;
    return true;
  }

  // A named pixmap keeps the contents it had when it was named. The server allocates a new one
  // when the window is resized or mapped, so the old name is freed and a new one fetched.
  void renamePixmap() {
    if (!composite) return;
    if (pixmap) XFreePixmap(display, pixmap);
    pixmap = XCompositeNameWindowPixmap(display, window);
  }
};

WindowCapture::WindowCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WindowCapture> WindowCapture::create(X11Connection& connection, XWindowId window,
                                                     bool useComposite) {
  Display* display = connection.display();
  if (!XShmQueryExtension(display) || !connection.exists(window)) return nullptr;
  auto state = std::make_unique<State>();
  state->connection = &connection;
  state->display = display;
  state->window = window;
  int eventBase = 0;
  int errorBase = 0;
  if (useComposite && XCompositeQueryExtension(display, &eventBase, &errorBase)) {
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    // takeError() waits for the server, so a refused redirection is known here and the window
    // itself is read instead.
    state->composite = !connection.takeError();
    state->renamePixmap();
  }
  if (XDamageQueryExtension(display, &state->damageEvent, &errorBase)) {
    // This level reports only when the damage region turns from empty to non-empty, so
    // takeDamage() has to empty it before another report can come.
    state->damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  }
  // Asks for the ConfigureNotify and MapNotify events that takeDamage() acts on.
  XSelectInput(display, window, StructureNotifyMask);
  connection.takeError();
  return std::unique_ptr<WindowCapture>(new WindowCapture(std::move(state)));
}

WindowCapture::~WindowCapture() {
  State& s = *state_;
  s.freeImage();
  if (s.damage) XDamageDestroy(s.display, s.damage);
  if (s.pixmap) XFreePixmap(s.display, s.pixmap);
  if (s.composite) XCompositeUnredirectWindow(s.display, s.window, CompositeRedirectAutomatic);
  s.connection->takeError();
}

bool WindowCapture::grab(int maxWidth, int maxHeight) {
  State& s = *state_;
  const auto shape = s.connection->geometry(s.window);
  if (!shape || shape->width <= 0 || shape->height <= 0) return false;
  // Clipped, not scaled: a 1920x1080 window with limits of 1280x720 gives its top-left 1280x720
  // pixels.
  const int width = std::min(shape->width, maxWidth);
  const int height = std::min(shape->height, maxHeight);
  // The first call always allocates, as the image size starts at 0. A window growing beyond the
  // limits keeps its clipped size and is not renamed here; its ConfigureNotify in takeDamage()
  // does that.
  if (width != s.imageWidth || height != s.imageHeight) {
    if (!s.makeImage(width, height)) return false;
    s.renamePixmap();
  }
  const Drawable source = s.composite && s.pixmap ? s.pixmap : s.window;
  const bool got = XShmGetImage(s.display, source, s.image, 0, 0, AllPlanes) != 0;
  if (!got || s.connection->takeError()) {
    // A pixmap named before a resize no longer matches; name it again once.
    if (!s.composite) return false;
    s.renamePixmap();
    if (!XShmGetImage(s.display, s.pixmap, s.image, 0, 0, AllPlanes) || s.connection->takeError()) {
      return false;
    }
  }
  s.grabbedWidth = width;
  s.grabbedHeight = height;
  return true;
}

WindowPicture WindowCapture::picture() const {
  const State& s = *state_;
  if (!s.image || s.grabbedWidth == 0) return {};
  return {reinterpret_cast<const uint8_t*>(s.image->data), s.grabbedWidth, s.grabbedHeight,
          s.image->bytes_per_line};
}

bool WindowCapture::takeDamage() {
  State& s = *state_;
  while (XPending(s.display) > 0) {
    XEvent event;
    XNextEvent(s.display, &event);
    if (s.damage && event.type == s.damageEvent + XDamageNotify) {
      s.damaged = true;
      s.damageTime = reinterpret_cast<const XDamageNotifyEvent*>(&event)->timestamp;
    } else if (event.type == ConfigureNotify || event.type == MapNotify) {
      s.damaged = true;
      s.renamePixmap();
    }
  }
  if (s.damage && s.damaged) {
    // Subtracting with None empties the whole region. When this runs before grab(), drawing that
    // follows is reported again at the next call.
    XDamageSubtract(s.display, s.damage, None, None);
    // Sent now: until the server has it, no further drawing is reported.
    XFlush(s.display);
  }
  // Without the damage extension nothing can be ruled out, so each call says the window was drawn
  // on.
  const bool result = s.damaged || !s.damage;
  s.damaged = false;
  return result;
}

bool WindowCapture::composited() const { return state_->composite; }

unsigned long WindowCapture::lastDamageTime() const { return state_->damageTime; }

double drawnAtMs(unsigned long damageTime, double nowMs) {
  constexpr int32_t kMostBehindMs = 100;
  const auto wholeNow = static_cast<int64_t>(std::floor(nowMs));
  // Unsigned 32-bit subtraction gives the right distance across a wrap: a clock 10 ms past the
  // wrap and a damage time 10 ms before it give 20. For nowMs 5000.7 and damage time 4960 the
  // distance is 40 and the result 4960. A damage time ahead of the clock comes out negative and
  // yields nowMs.
  const auto behind = static_cast<int32_t>(static_cast<uint32_t>(wholeNow) -
                                           static_cast<uint32_t>(damageTime));
  if (damageTime == 0 || behind < 0 || behind > kMostBehindMs) return nowMs;
  return static_cast<double>(wholeNow - behind);
}

}  // namespace capture
