// At start-up, each recording that a crash, a kill or a lost display left
// unsaved is offered with its date and length: save it (the save dialog),
// discard it, or decide at the next start. One that cannot be read is said
// and kept.
#pragma once

class CLeftoverRecording;

class CLeftoverOffer {
public:
    // Asks about every leftover that no live recording holds, after
    // removing what saves cut off by a kill left beside their targets.
    static void OfferAll();

private:
    static void Offer(CLeftoverRecording& leftover);
    static void Tell(const CLeftoverRecording& leftover);
    // The save dialog until the movie is saved; false when it was cancelled.
    static bool Save(CLeftoverRecording& leftover);
};
