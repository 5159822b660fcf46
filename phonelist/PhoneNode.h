/* One record of a phone list: the chain in which the speech engine, the prosody library and
 * the pitch editor exchange the phones, timing and pitch of one utterance. Plain C so that the
 * engine's and the prosody library's C interfaces share it.
 *
 * The record is packed, fields in this order, little-endian, with native pointers: 26 bytes on
 * a 64-bit system (4 + 2 + 4 + 8 + 8). Where an interface asks for the record size it is
 * sizeof(PhoneNode). Fields are misaligned: read and write them by value, never through a
 * reference or a pointer to the field. */
#ifndef MIRELVA_PHONELIST_PHONENODE_H
#define MIRELVA_PHONELIST_PHONENODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct PhoneNode {
    int32_t phonemeCode; /* node code, see PhoneCode */
    uint16_t durationMs; /* length in ms; for control codes the control's value */
    uint32_t pitchBytes; /* byte length of pitch, 0 when pitch is null; code 54: sound number */
    uint16_t* pitch;     /* Hz per 8 ms frame, 0 = unvoiced; starts a pitch block when set */
    struct PhoneNode* next;
} PhoneNode;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif
