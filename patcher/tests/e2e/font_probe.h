// The font probe: a hook that the test kit sets on the patcher's GUI thread,
// so that a control's font can be read where its handle is valid. A font
// handle means nothing in another process; the probe reads the font's weight
// inside the patcher and leaves it in a window property, which any process
// can read.
#pragma once

// Sent to a control; the hook answers by setting the property below.
#define FONT_PROBE_MESSAGE "tl2.e2e.probeFontWeight"

// The control's font weight plus one (0: the control was not probed).
#define FONT_PROBE_PROPERTY "tl2.e2e.fontWeight"

// The hook procedure (WH_CALLWNDPROC) that the probe module exports.
#define FONT_PROBE_HOOK "fontProbeHook"
