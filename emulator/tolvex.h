/* The acquisition library libtolvex: the QX_ functions the programs call,
 * over the emulated boards. Every function takes and returns 32-bit values;
 * a negative result is one of the error numbers below, which stay as they
 * are so that programs and scripts may rely on them. */
#ifndef KELM_EMULATOR_TOLVEX_H
#define KELM_EMULATOR_TOLVEX_H

#include <stdint.h>

#ifdef __cplusplus
#include "common/device/AcquisitionLibrary.h"
extern "C" {
#else
struct QX_List;
struct QX_Buffer;
#endif

enum QX_Error {
  QX_ERROR_BAD_ARGUMENT = -101,       /* a missing pointer or a number out of its range */
  QX_ERROR_UNKNOWN_TEXT = -102,       /* a text that names no setting */
  QX_ERROR_BAD_LIST = -103,           /* a channel, cold-junction or panel list not as required */
  QX_ERROR_NO_ENVIRONMENT = -104,     /* no configuration file is loaded */
  QX_ERROR_CON_FILE = -105,           /* the configuration file cannot be read */
  QX_ERROR_UNKNOWN_BOARD = -106,      /* the loaded file lists no family board of that number */
  QX_ERROR_NO_HARDWARE = -107,        /* no board answers as that number, or another model */
  QX_ERROR_UNKNOWN_DEVICE = -108,     /* a device name other than "ADC0", "DAC0", "DAC1" */
  QX_ERROR_BAD_HANDLE = -109,         /* a device handle never allocated, or released */
  QX_ERROR_WRONG_DEVICE = -110,       /* the call does not apply to this kind of device */
  QX_ERROR_NOT_INITIALISED = -111,    /* started or written before QX_InitDevice */
  QX_ERROR_NOT_SUPPORTED = -112,      /* a valid setting the board does not offer */
  QX_ERROR_OUT_OF_RANGE = -113        /* a clock rate or an output code the device cannot take */
};

/* Successful results: QX_AllocateDevice gives a handle of 0 or more,
 * QX_SetDaOutput 1 (one value written), every other function 0. */
int32_t QX_ReleaseEnvironment(void);
int32_t QX_LoadEnvironment(const char* conFile);
int32_t QX_AllocateDevice(const char* deviceName, int32_t board);
int32_t QX_SetChannelList(int32_t device, const struct QX_List* list);
int32_t QX_SetClockSource(int32_t device, const char* source);
/* unit 1: samples per second */
int32_t QX_SetClockRate(int32_t device, double rate, int32_t unit);
int32_t QX_SetCjList(int32_t device, const struct QX_List* list);
int32_t QX_SetExpPanels(int32_t device, const struct QX_List* list);
int32_t QX_SetDataTransferMethod(int32_t device, const char* method);
int32_t QX_SetInputConfigGlobal(int32_t device, const char* config);
int32_t QX_SetDataOffsetGlobal(int32_t device, const char* offset);
int32_t QX_SetDataOffset(int32_t device, const char* offset);
int32_t QX_SetPackedData(int32_t device, int32_t packed);
int32_t QX_InitDevice(int32_t device);
int32_t QX_StartDevice(int32_t device);
/* A completed buffer, or null while none is complete; valid until the next
 * call on the device. */
const struct QX_Buffer* QX_GetDoneBuffPtr(int32_t device);
/* mode 2: `code` is the DAC code itself */
int32_t QX_SetDaOutput(int32_t device, double code, int32_t mode);
int32_t QX_StopDevice(int32_t device);
int32_t QX_ReleaseDevice(int32_t device);

#ifdef __cplusplus
}
#endif

#endif
