// Configure-time probe: every accessor of lumo_camera/sdk_records.hpp, used
// once, against the camera SDK's own MvCameraControl.h.
#include "lumo_camera/sdk_records.hpp"

int main()
{
  namespace sdk = lumo_camera::sdk;
  const sdk::DeviceList list{};
  const sdk::DeviceInfo device{};
  const sdk::FrameInfo frame{};
  const sdk::FloatValue value{};
  const sdk::PixelType pixel_type = sdk::frame_pixel_type(frame);
  unsigned long sum = sdk::device_count(list) + sdk::kGigE + sdk::kUsb3 + sdk::kMaxDevices;  // NOLINT
  sum += sdk::device_at(list, 0) != nullptr ? 1 : 0;
  sum += sdk::transport_layer(device) + sdk::gige_current_ip(device);
  sum += sdk::gige_model_name(device).size() + sdk::gige_serial_number(device).size();
  sum += sdk::usb3_serial_number(device).size();
  sum += sdk::frame_width(frame) + sdk::frame_height(frame) + sdk::frame_length(frame);
  sum += static_cast<unsigned long>(pixel_type);  // NOLINT
  sum += static_cast<unsigned long>(sdk::float_current(value));  // NOLINT
  return sum == 0 ? 0 : 1;
}
