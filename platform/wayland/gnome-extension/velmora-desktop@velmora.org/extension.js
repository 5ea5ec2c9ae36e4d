// The velmora desktop extension: what GNOME Shell keeps from ordinary clients (the window list with frame
// and buffer rectangles, activation, screen capture, the clipboard), served on the session bus as
// org.velmora.Desktop for processes of the user the shell runs as. Written for GNOME Shell 43 and 44
// (legacy imports, init() returning the extension object).
'use strict';

const {Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'org.velmora.Desktop';
const OBJECT_PATH = '/org/velmora/Desktop';
const VERSION = 1;
// A client that keeps the clipboard's transfer open is given up on after this.
const CLIPBOARD_TIMEOUT_MS = 3000;

const INTERFACE = `
<node>
  <interface name="org.velmora.Desktop">
    <property name="Version" type="u" access="read"/>
    <method name="ListWindows">
      <arg type="a(tissbbb(iiii)(iiii))" direction="out" name="windows"/>
    </method>
    <method name="ListMenus">
      <arg type="a(ti(iiii))" direction="out" name="menus"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/>
      <arg type="b" direction="out" name="activated"/>
    </method>
    <method name="Screenshot">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="ay" direction="out" name="png"/>
    </method>
    <method name="ClipboardTypes">
      <arg type="as" direction="out" name="types"/>
    </method>
    <method name="ClipboardContent">
      <arg type="s" direction="in" name="type"/>
      <arg type="ay" direction="out" name="content"/>
    </method>
    <method name="CommitText">
      <arg type="s" direction="in" name="text"/>
      <arg type="b" direction="out" name="committed"/>
    </method>
    <method name="SetClipboard">
      <arg type="s" direction="in" name="type"/>
      <arg type="ay" direction="in" name="content"/>
    </method>
  </interface>
</node>`;

// The kinds of window a user works in; menus, tooltips and the shell's own surfaces are left out.
const LISTED_TYPES = [
    Meta.WindowType.NORMAL,
    Meta.WindowType.DIALOG,
    Meta.WindowType.MODAL_DIALOG,
    Meta.WindowType.UTILITY,
    Meta.WindowType.TOOLBAR,
    Meta.WindowType.SPLASHSCREEN,
];

// Popups: a menu dropped from a menu bar or a button, a context menu, a combo box's list.
const MENU_TYPES = [
    Meta.WindowType.DROPDOWN_MENU,
    Meta.WindowType.POPUP_MENU,
    Meta.WindowType.COMBO,
];

function rect(r) {
    return [r.x, r.y, r.width, r.height];
}

// deskhand and relaypost, and the helpers and test programs we name velmora-*.
function isOurProgram(pid) {
    if (!Number.isInteger(pid) || pid <= 0)
        return false;
    let name;
    try {
        name = GLib.path_get_basename(GLib.file_read_link(`/proc/${pid}/exe`));
    } catch (e) {
        return false;
    }
    return name === 'deskhand' || name === 'relaypost' || name.startsWith('velmora-');
}

function windowById(id) {
    return global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .find(w => w && w.get_id() === id) ?? null;
}

class DesktopService {
    constructor() {
        this._uid = new Gio.Credentials().get_unix_user();
        // The callers already checked, by unique name (never reused on a bus).
        this._trusted = new Set();
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    }

    export() {
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    unexport() {
        if (this._nameId) {
            Gio.bus_unown_name(this._nameId);
            this._nameId = 0;
        }
        this._dbus.unexport();
    }

    get Version() {
        return VERSION;
    }

    // Runs `answer` for our own programs only: callers of the shell's own user (the session bus normally
    // admits no one else, but a bus set up to, with a TCP address or ANONYMOUS authentication, must not
    // hand out the screen) whose executable is one of ours. The name check keeps the other apps of the
    // session from the window list and the screen; it is no wall against code that runs as the user.
    _serve(invocation, answer) {
        const sender = invocation.get_sender();
        const run = () => {
            try {
                answer();
            } catch (e) {
                invocation.return_dbus_error(`${BUS_NAME}.Error.Failed`, String(e));
            }
        };
        if (this._trusted.has(sender)) {
            run();
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionCredentials', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(a{sv})'),
            Gio.DBusCallFlags.NONE, 1000, null, (connection, result) => {
                let refusal = null;
                try {
                    const [credentials] = connection.call_finish(result).recursiveUnpack();
                    if (credentials.UnixUserID !== this._uid)
                        refusal = 'only processes of the user the shell runs as may ask';
                    else if (!isOurProgram(credentials.ProcessID))
                        refusal = 'only the velmora programs may ask';
                } catch (e) {
                    refusal = 'the caller could not be identified';
                }
                if (refusal) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', refusal);
                    return;
                }
                this._trusted.add(sender);
                run();
            });
    }

    // Bottom to top in the stacking order.
    ListWindowsAsync(params, invocation) {
        this._serve(invocation, () => {
            const workspace = global.workspace_manager.get_active_workspace();
            const windows = [];
            for (const actor of global.get_window_actors()) {
                const w = actor.get_meta_window();
                if (!w || w.is_override_redirect() || !LISTED_TYPES.includes(w.get_window_type()))
                    continue;
                const frame = w.get_frame_rect();
                // A window not drawn yet (its first frame not committed) has no size.
                const hidden = w.minimized || !w.showing_on_its_workspace() ||
                    !w.located_on_workspace(workspace) || frame.width === 0 || frame.height === 0;
                windows.push([
                    w.get_id(),
                    w.get_pid(),
                    w.get_wm_class() ?? '',
                    w.get_title() ?? '',
                    w.has_focus(),
                    hidden,
                    w.get_client_type() === Meta.WindowClientType.X11,
                    rect(frame),
                    rect(w.get_buffer_rect()),
                ]);
            }
            invocation.return_value(new GLib.Variant('(a(tissbbb(iiii)(iiii)))', [windows]));
        });
    }

    // The open menus and popups of every client (xdg popups, which Mutter keeps as windows of their own):
    // id, pid and the whole surface, bottom to top. Toolkits tell where a menu's items are only within
    // the popup's surface; this is where the compositor put that surface.
    ListMenusAsync(params, invocation) {
        this._serve(invocation, () => {
            const menus = [];
            for (const actor of global.get_window_actors()) {
                const w = actor.get_meta_window();
                if (!w || !MENU_TYPES.includes(w.get_window_type()) || w.minimized)
                    continue;
                menus.push([w.get_id(), w.get_pid(), rect(w.get_buffer_rect())]);
            }
            invocation.return_value(new GLib.Variant('(a(ti(iiii)))', [menus]));
        });
    }

    ActivateAsync([id], invocation) {
        this._serve(invocation, () => {
            const w = windowById(id);
            if (w)
                Main.activateWindow(w, global.get_current_time());
            invocation.return_value(new GLib.Variant('(b)', [w !== null]));
        });
    }

    // The area in the stage's (logical) coordinates, as PNG; a scaled monitor gives more pixels.
    ScreenshotAsync([x, y, width, height], invocation) {
        this._serve(invocation, () => {
            const shooter = new Shell.Screenshot();
            const stream = Gio.MemoryOutputStream.new_resizable();
            shooter.screenshot_area(x, y, width, height, stream, (source, result) => {
                try {
                    source.screenshot_area_finish(result);
                    stream.close(null);
                    const png = GLib.Variant.new_from_bytes(new GLib.VariantType('ay'), stream.steal_as_bytes(), true);
                    invocation.return_value(GLib.Variant.new_tuple([png]));
                } catch (e) {
                    invocation.return_dbus_error(`${BUS_NAME}.Error.Failed`, String(e));
                }
            });
        });
    }

    ClipboardTypesAsync(params, invocation) {
        this._serve(invocation, () => {
            const types = St.Clipboard.get_default().get_mimetypes(St.ClipboardType.CLIPBOARD);
            invocation.return_value(new GLib.Variant('(as)', [types]));
        });
    }

    ClipboardContentAsync([type], invocation) {
        this._serve(invocation, () => {
            let answered = false;
            const timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, CLIPBOARD_TIMEOUT_MS, () => {
                answered = true;
                invocation.return_dbus_error(`${BUS_NAME}.Error.Timeout`,
                    'the clipboard owner did not send its content in time');
                return GLib.SOURCE_REMOVE;
            });
            St.Clipboard.get_default().get_content(St.ClipboardType.CLIPBOARD, type, (clipboard, bytes) => {
                if (answered)
                    return;
                answered = true;
                GLib.source_remove(timeout);
                if (!bytes) {
                    invocation.return_dbus_error(`${BUS_NAME}.Error.Failed`, `the clipboard offers no ${type}`);
                    return;
                }
                const content = GLib.Variant.new_from_bytes(new GLib.VariantType('ay'), bytes, true);
                invocation.return_value(GLib.Variant.new_tuple([content]));
            });
        });
    }

    // Text as the input method would commit it into the focused text field: characters that no key of the
    // user's layout gives arrive as they are, with neither the layout nor the clipboard touched. False
    // when no client has a text input focused.
    CommitTextAsync([text], invocation) {
        this._serve(invocation, () => {
            const im = Main.inputMethod;
            const focused = Boolean(im && im.currentFocus);
            if (focused)
                im.commit(text);
            invocation.return_value(new GLib.Variant('(b)', [focused]));
        });
    }

    SetClipboardAsync([type, content], invocation) {
        this._serve(invocation, () => {
            St.Clipboard.get_default().set_content(St.ClipboardType.CLIPBOARD, type, new GLib.Bytes(content));
            invocation.return_value(null);
        });
    }
}

class Extension {
    enable() {
        this._service = new DesktopService();
        this._service.export();
        // The shell starts in the overview, which covers every window; a desktop driven by a program shows
        // its windows.
        if (Main.layoutManager._startingUp) {
            this._startupId = Main.layoutManager.connect('startup-complete', () => {
                Main.layoutManager.disconnect(this._startupId);
                this._startupId = 0;
                Main.overview.hide();
            });
        } else {
            Main.overview.hide();
        }
    }

    disable() {
        if (this._startupId) {
            Main.layoutManager.disconnect(this._startupId);
            this._startupId = 0;
        }
        this._service.unexport();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
