// Copyright 2026 The lumo_camera authors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

/*
 * MvCameraControl.h: C interface of the machine-vision camera SDK as the camera
 * component uses it.
 *
 * This header belongs to the project's simulated SDK (camera_sim/). Its layouts,
 * error codes and names not used by the component are the simulator's own. The
 * operations, their arguments and the records the component reads are the
 * contract that the camera component is written against.
 *
 * Every operation returns a signed 32-bit result: MV_OK (0) on success, an
 * error code with the top bit set otherwise (negative when printed with "%d"),
 * unless its comment says otherwise. Every operation may be called from any
 * thread.
 */
#ifndef MVCAMERACONTROL_H_
#define MVCAMERACONTROL_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MV_CAMCTRL_API __attribute__((visibility("default")))
#else
#define MV_CAMCTRL_API
#endif

/* ---- Results ----------------------------------------------------------- */

#define MV_OK 0
/* Error codes: top bit set, so they print as negative numbers with "%d". */
#define MV_ERR_HANDLE ((int)0x80000000u)         /* handle unknown, destroyed or null */
#define MV_ERR_NOT_SUPPORTED ((int)0x80000001u)  /* feature absent on this device */
/* wrong state: not initialised, not open, grabbing */
#define MV_ERR_CALL_ORDER ((int)0x80000002u)
/* null pointer, value outside range, unknown value */
#define MV_ERR_PARAMETER ((int)0x80000003u)
#define MV_ERR_RESOURCE ((int)0x80000004u)       /* out of memory or threads */
#define MV_ERR_ACCESS_DENIED ((int)0x80000005u)  /* device already opened elsewhere */
#define MV_ERR_DEVICE_LOST ((int)0x80000006u)    /* the device behind the handle is gone */
/* feature not writable now (e.g. while grabbing) */
#define MV_ERR_FEATURE_LOCKED ((int)0x80000007u)
/* the simulator's configuration could not be loaded */
#define MV_ERR_CONFIG ((int)0x80000008u)
/* the feature exists but is of another type than the call writes or reads
 * (e.g. MV_CC_SetFloatValue on the integer feature "Width") */
#define MV_ERR_TYPE ((int)0x80000009u)
#define MV_ERR_UNKNOWN ((int)0x800000FFu)        /* anything else */

/* ---- Devices ----------------------------------------------------------- */

/* Transport-layer types; also the bits of the enumeration mask. */
#define MV_GIGE_DEVICE 0x00000001u
#define MV_USB_DEVICE 0x00000004u

#define MV_MAX_DEVICE_NUM 256
#define MV_MODEL_NAME_SIZE 32
#define MV_SERIAL_NUMBER_SIZE 16

typedef struct MV_GIGE_DEVICE_INFO
{
  unsigned int current_ip;  /* IPv4, first octet in the most significant byte */
  unsigned int subnet_mask; /* same byte order */
  unsigned int default_gateway;
  char model_name[MV_MODEL_NAME_SIZE];       /* NUL-terminated */
  char serial_number[MV_SERIAL_NUMBER_SIZE]; /* NUL-terminated */
} MV_GIGE_DEVICE_INFO;

typedef struct MV_USB3_DEVICE_INFO
{
  char model_name[MV_MODEL_NAME_SIZE];
  char serial_number[MV_SERIAL_NUMBER_SIZE];
} MV_USB3_DEVICE_INFO;

/* One enumerated device. Only the member of `info` matching the transport
 * layer type is meaningful. */
typedef struct MV_DEVICE_INFO
{
  unsigned int transport_layer_type; /* MV_GIGE_DEVICE or MV_USB_DEVICE */
  union {
    MV_GIGE_DEVICE_INFO gige;
    MV_USB3_DEVICE_INFO usb3;
  } info;
} MV_DEVICE_INFO;

/* Result of MV_CC_EnumDevices. The records belong to the SDK and stay valid
 * until MV_CC_Finalize, also across later enumerations. */
typedef struct MV_DEVICE_INFO_LIST
{
  unsigned int device_count;
  MV_DEVICE_INFO * devices[MV_MAX_DEVICE_NUM];
} MV_DEVICE_INFO_LIST;

/* ---- Features ---------------------------------------------------------- */

/* Float feature record: 28 bytes. */
typedef struct MV_FLOAT_VALUE
{
  float current;
  float max;
  float min;
  unsigned int reserved[4];
} MV_FLOAT_VALUE;

/* Integer feature record. */
typedef struct MV_INT_VALUE_EX
{
  int64_t current;
  int64_t max;
  int64_t min;
  int64_t inc;
  unsigned int reserved[4];
} MV_INT_VALUE_EX;

/* Access modes of MV_CC_OpenDevice. */
#define MV_ACCESS_EXCLUSIVE 1u

/* Exposure-auto modes of MV_CC_SetExposureAutoMode. */
#define MV_EXPOSURE_AUTO_OFF 0u
#define MV_EXPOSURE_AUTO_ONCE 1u
#define MV_EXPOSURE_AUTO_CONTINUOUS 2u

/* ---- Frames ------------------------------------------------------------ */

/* Pixel-type code, numbered as the GigE Vision pixel formats. */
typedef int64_t MvGvspPixelType;

#define MV_PIXEL_MONO8 ((MvGvspPixelType)0x01080001)
#define MV_PIXEL_MONO10 ((MvGvspPixelType)0x01100003)
#define MV_PIXEL_MONO10_PACKED ((MvGvspPixelType)0x010C0004)
#define MV_PIXEL_MONO12 ((MvGvspPixelType)0x01100005)
#define MV_PIXEL_MONO12_PACKED ((MvGvspPixelType)0x010C0006)
#define MV_PIXEL_MONO16 ((MvGvspPixelType)0x01100007)
#define MV_PIXEL_BAYER_GR8 ((MvGvspPixelType)0x01080008)
#define MV_PIXEL_BAYER_RG8 ((MvGvspPixelType)0x01080009)
#define MV_PIXEL_BAYER_GB8 ((MvGvspPixelType)0x0108000A)
#define MV_PIXEL_BAYER_BG8 ((MvGvspPixelType)0x0108000B)
#define MV_PIXEL_BAYER_GB10 ((MvGvspPixelType)0x0110000E)
#define MV_PIXEL_BAYER_GB12 ((MvGvspPixelType)0x01100012)
#define MV_PIXEL_BAYER_GB12_PACKED ((MvGvspPixelType)0x010C002C)
#define MV_PIXEL_RGB8_PACKED ((MvGvspPixelType)0x02180014)
#define MV_PIXEL_BGR8_PACKED ((MvGvspPixelType)0x02180015)
#define MV_PIXEL_RGBA8_PACKED ((MvGvspPixelType)0x02200016)
#define MV_PIXEL_BGRA8_PACKED ((MvGvspPixelType)0x02200017)
#define MV_PIXEL_YUV422_PACKED ((MvGvspPixelType)0x0210001F)
#define MV_PIXEL_YCBCR422_8 ((MvGvspPixelType)0x0210003B)
#define MV_PIXEL_RGB10_PACKED ((MvGvspPixelType)0x02300018)
#define MV_PIXEL_RGB12_PACKED ((MvGvspPixelType)0x0230001A)

/* Frame-information record handed to the image callback with each frame. */
typedef struct _MV_FRAME_OUT_INFO_EX_
{
  unsigned short width;   /* NOLINT(runtime/int): C types in a C interface */
  unsigned short height;  /* NOLINT(runtime/int) */
  MvGvspPixelType pixel_type;
  unsigned int frame_number;    /* counts from 0 at each start of grabbing */
  unsigned int frame_length;    /* bytes at the data pointer */
  uint64_t host_timestamp_ns;   /* steady clock of the host when the frame was made */
  /* The camera's clock when the exposure began, in ticks of its
   * GevTimestampTickFrequency (nanoseconds on USB3); 0: the camera sends none. */
  uint64_t device_timestamp;
  unsigned int reserved[6];
} MV_FRAME_OUT_INFO_EX;

/* ---- Callbacks --------------------------------------------------------- */

/* Called once per frame on the SDK's grab thread. `data` is valid only
 * during the call. */
typedef void (* MvImageCallbackEx)(
  unsigned char * data, MV_FRAME_OUT_INFO_EX * frame_info,
  void * user);

/* Called on the SDK's notification thread. */
typedef void (* MvExceptionCallback)(unsigned int msg_type, void * user);

/* Exception message types. */
#define MV_EXCEPTION_DEV_DISCONNECT 0x00008001u

/* ---- Operations -------------------------------------------------------- */

/* Version of the SDK as one number (major << 24 | minor << 16 | patch << 8). */
MV_CAMCTRL_API unsigned int MV_CC_GetSDKVersion(void);

MV_CAMCTRL_API int MV_CC_Initialize(void);
MV_CAMCTRL_API int MV_CC_Finalize(void);

/* Lists the devices of the transport layers in `layer_mask`. The caller zeroes
 * the list first. */
MV_CAMCTRL_API int MV_CC_EnumDevices(unsigned int layer_mask, MV_DEVICE_INFO_LIST * device_list);

/* Writes a new handle for `device` (an entry of an enumerated list) to
 * `*handle`. */
MV_CAMCTRL_API int MV_CC_CreateHandle(void ** handle, const MV_DEVICE_INFO * device);
MV_CAMCTRL_API int MV_CC_DestroyHandle(void * handle);

MV_CAMCTRL_API int MV_CC_OpenDevice(
  void * handle, unsigned int access_mode,
  unsigned short switchover_key);  /* NOLINT(runtime/int) */
MV_CAMCTRL_API int MV_CC_CloseDevice(void * handle);

/* Returns the optimal GigE packet size in bytes (> 0), or an error code. */
MV_CAMCTRL_API int MV_CC_GetOptimalPacketSize(void * handle);

MV_CAMCTRL_API int MV_CC_SetIntValueEx(void * handle, const char * key, int64_t value);
MV_CAMCTRL_API int MV_CC_SetEnumValue(void * handle, const char * key, unsigned int value);
MV_CAMCTRL_API int MV_CC_SetEnumValueByString(void * handle, const char * key, const char * value);
MV_CAMCTRL_API int MV_CC_SetBoolValue(void * handle, const char * key, bool value);
MV_CAMCTRL_API int MV_CC_SetFloatValue(void * handle, const char * key, float value);
MV_CAMCTRL_API int MV_CC_GetFloatValue(void * handle, const char * key, MV_FLOAT_VALUE * value);
MV_CAMCTRL_API int MV_CC_GetIntValueEx(void * handle, const char * key, MV_INT_VALUE_EX * value);
/* Writes the symbolic name of the enumeration's current entry, NUL-terminated,
 * to `value` (`size` bytes); MV_ERR_PARAMETER when it does not fit. */
MV_CAMCTRL_API int MV_CC_GetEnumValueByString(
  void * handle, const char * key, char * value,
  unsigned int size);
/* Executes the command feature `key` (e.g. "TimestampLatch"). */
MV_CAMCTRL_API int MV_CC_SetCommandValue(void * handle, const char * key);

MV_CAMCTRL_API int MV_CC_SetExposureAutoMode(void * handle, unsigned int mode);
MV_CAMCTRL_API int MV_CC_SetBrightness(void * handle, unsigned int brightness);

/* Number of image buffers the SDK keeps for grabbing. */
MV_CAMCTRL_API int MV_CC_SetImageNodeNum(void * handle, unsigned int num);

/* A null callback unregisters. Unregistering the image callback returns only
 * when no call of the old callback is running. */
MV_CAMCTRL_API int MV_CC_RegisterImageCallBackEx(
  void * handle, MvImageCallbackEx callback,
  void * user);
MV_CAMCTRL_API int MV_CC_RegisterExceptionCallBack(
  void * handle, MvExceptionCallback callback,
  void * user);

/* Frames reach the image callback only between these two. StopGrabbing
 * returns when no image callback is running and none will start. */
MV_CAMCTRL_API int MV_CC_StartGrabbing(void * handle);
MV_CAMCTRL_API int MV_CC_StopGrabbing(void * handle);

#ifdef __cplusplus
}
#endif

#endif  // MVCAMERACONTROL_H_
