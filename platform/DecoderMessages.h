#pragma once

// The image decoders' own complaints about damaged files ("Corrupt JPEG
// data", libtiff's lines about the file "foo", "QBuffer::seek: Invalid
// pos") are kept off stderr: the user gets the program's one message per
// file. They are shown as debug messages of the category "ov.decoders" when
// that is enabled, e.g. QT_LOGGING_RULES="ov.decoders.debug=true" (which
// also turns "qt.gui.imageio*" back on).
//
// Everything here is process-wide, so the program installs it once at
// start-up (ovbake in main, the windowed program before it reads images);
// the image plug-in itself sets nothing global.

// Installs the message handler (passing every other message on to the one
// installed before, a test framework's included), the logging rules for
// "qt.gui.imageio*" and libtiff's error and warning handlers. Calls after
// the first do nothing.
void InstallDecoderMessageFilter();
