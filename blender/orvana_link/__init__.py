"""Send to Orvana PRO: hands the selected meshes to Orvana PRO and takes its
layers or global map back into the objects' materials."""

bl_info = {
    "name": "Orvana PRO Link",
    "author": "Tolvik Technologies",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Object > Send to Orvana PRO",
    "description": "Texture the selected meshes in Orvana PRO and get the result back",
    "category": "Import-Export",
}

import os

import bpy

from . import channel, request, result

# Background mode waits this long for the whole conversation (seconds);
# $ORVANA_LINK_TIMEOUT overrides it.
BACKGROUND_TIMEOUT = 600.0

# The outcome of the last send: (ok, message, warnings), and its request
# file, for scripts.
last_outcome = None
last_request = None
last_conversation = None


def _report(ok, message, warnings=()):
    global last_outcome
    last_outcome = (ok, message, list(warnings))
    text = message if not warnings else message + " " + " ".join(warnings)
    prefix = "Orvana PRO: " if ok else "Orvana PRO failed: "
    print(prefix + text)
    if bpy.app.background:
        return

    def draw(menu, _context):
        for line in [message] + list(warnings):
            menu.layout.label(text=line)
    try:
        bpy.context.window_manager.popup_menu(draw, title="Orvana PRO",
                                              icon="INFO" if ok and not warnings else "ERROR")
    except (AttributeError, RuntimeError):
        pass  # no window to show it in: the console line above stays


def _finish(conversation):
    kind, text = conversation.outcome
    path = conversation.request_path
    try:
        if kind == "negative":
            why = result.read_error_text(path)
            _report(False, text + (" " + why if why else ""))
        elif kind == "error":
            _report(False, text)
        else:
            try:
                doc = result.read_manifest(path)
                warnings = result.apply_result(bpy, doc)
                what = "layers" if doc["kind"] == "layers" else "global map"
                _report(not warnings, "The %s came back from Orvana PRO." % what, warnings)
            except result.ResultError as e:
                _report(False, str(e))
            except (OSError, ValueError) as e:  # the side file vanished or is short
                _report(False, "Orvana PRO's result cannot be read: %s" % e)
    finally:
        result.remove_request(path)
        if conversation.process is not None:
            conversation.process.poll()  # a program that ended is reaped


def send(objects, timeout=None):
    """Writes the request for the objects and starts the conversation.
    In background mode it waits for the answer and returns the outcome;
    otherwise it returns at once and a timer finishes the work."""
    global last_request
    path, sent, skipped = request.write_request(objects)
    last_request = path
    if path is None:
        _report(False, "Select at least one mesh with faces.")
        return last_outcome
    if '"' in path:
        result.remove_request(path)
        _report(False, "The request folder's name holds a double quote.")
        return last_outcome
    if skipped:
        print("Orvana PRO: meshes without faces were left out: %s" % ", ".join(skipped))
    global last_conversation
    conversation = last_conversation = channel.Conversation(path)
    if bpy.app.background:
        if timeout is None:
            timeout = float(os.environ.get("ORVANA_LINK_TIMEOUT", BACKGROUND_TIMEOUT))
        conversation.wait(timeout)
        _finish(conversation)
        return last_outcome

    def poll():
        if conversation.step():
            _finish(conversation)
            return None
        return 0.25
    bpy.app.timers.register(poll, first_interval=0.05)
    return None


class OBJECT_OT_send_to_orvana(bpy.types.Operator):
    """Texture the selected meshes in Orvana PRO"""
    bl_idname = "object.send_to_orvana"
    bl_label = "Send to Orvana PRO"
    bl_options = {"REGISTER"}

    @classmethod
    def poll(cls, context):
        return any(o.type == "MESH" for o in context.selected_objects)

    def execute(self, context):
        outcome = send([o for o in context.selected_objects if o.type == "MESH"])
        if outcome is not None and not outcome[0]:
            self.report({"ERROR"}, outcome[1])
            return {"CANCELLED"}
        if outcome is None:
            self.report({"INFO"}, "Sent to Orvana PRO.")
        return {"FINISHED"}


def _menu(self, _context):
    self.layout.operator(OBJECT_OT_send_to_orvana.bl_idname)


def register():
    bpy.utils.register_class(OBJECT_OT_send_to_orvana)
    bpy.types.VIEW3D_MT_object.append(_menu)


def unregister():
    bpy.types.VIEW3D_MT_object.remove(_menu)
    bpy.utils.unregister_class(OBJECT_OT_send_to_orvana)
