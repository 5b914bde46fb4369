// The modes that the capture classes and the movie engine share.
#pragma once

// How the selection window reacts to the mouse. There is no mode 3.
enum CaptureMode {
    CAPTURE_FULLSCREEN = 0,
    CAPTURE_AREA = 1,
    CAPTURE_WINDOW = 2,
    CAPTURE_VIDEO_AREA = 4,
    CAPTURE_BORDER = 5,
};

// Whether a recording takes sound; a negative value stands for no choice yet.
enum AudioMode {
    AUDIO_OFF = 0,
    AUDIO_ON = 1,
};
