// Turns a card description into the bytes of a virtual card file: the 256-byte text block,
// the 1024-byte photo block and 0, 512 or 1024 bytes of fingerprint templates (the layout
// the virtual reader reads, VirtualReader.h). Deterministic: one description, one card.
#pragma once

#include "CardDescription.h"
#include "CardTextBlock.h"

#include "fpsim/Image.h"
#include "fpsim/Template.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace deck {

// The text block: every field of the type as UCS-2 padded with spaces to its run, the sex
// and nation code units, the type marker; the undecoded rest spaces.
vreader::CardTextBlock cardText(const CardDescription &card);

// The clean enrolment impression of a holder's finger: master (seed, class), default
// placement, rendered with the finger's seed; or the finger's print, fitted to the frame
// (the empty platen when it cannot be read).
fpsim::Image enrolmentImpression(const FingerDescription &finger);

// The finger's 512-byte template as the card stores it (byte 4 present, byte 5 the
// finger code). False when the impression yields too few minutiae.
bool enrolmentTemplate(const FingerDescription &finger, std::uint8_t out[fpsim::kTemplateSize]);

// The whole card file. False with a message when the photo cannot be made or a finger
// gives no template.
bool buildCardFile(const CardDescription &card, QByteArray &bytes, QString &error);

} // namespace deck
