#pragma once

// Brings the running application to the front for a start that was handed
// over: lets each process this launcher started take the foreground itself
// (AllowSetForegroundWindow: the application may raise the window that
// shows the new document), and brings the first visible, unowned top-level
// window of one of them to the foreground, restoring it first when it is
// minimised. Works only while this launcher may set the foreground, which
// the second start passed on to it. Nothing is reported: the request
// itself has been kept either way.
void raise_instance_window();
