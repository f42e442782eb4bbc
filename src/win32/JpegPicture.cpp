#include "win32/JpegPicture.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>

namespace zelmor::win32 {

namespace {

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

HBITMAP JpegPicture(const std::vector<unsigned char>& jpeg, int width, int height) {
  if (jpeg.empty() || width <= 0 || height <= 0) return nullptr;
  // Once on each thread that decodes; S_FALSE when it was set up already.
  thread_local const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return nullptr;
  Released<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.p)))) {
    return nullptr;
  }
  Released<IWICStream> stream;
  if (FAILED(factory.p->CreateStream(&stream.p)) ||
      FAILED(stream.p->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()), static_cast<DWORD>(jpeg.size())))) {
    return nullptr;
  }
  Released<IWICBitmapDecoder> decoder;
  if (FAILED(factory.p->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.p))) {
    return nullptr;
  }
  Released<IWICBitmapFrameDecode> frame;
  UINT w = 0;
  UINT h = 0;
  if (FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetSize(&w, &h)) || w == 0 || h == 0) return nullptr;
  // Fitted within the box, keeping its shape.
  const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  const UINT fitW = std::max(1u, static_cast<UINT>(w * scale));
  const UINT fitH = std::max(1u, static_cast<UINT>(h * scale));
  Released<IWICBitmapScaler> scaler;
  Released<IWICFormatConverter> converter;
  if (FAILED(factory.p->CreateBitmapScaler(&scaler.p)) ||
      FAILED(scaler.p->Initialize(frame.p, fitW, fitH, WICBitmapInterpolationModeFant)) ||
      FAILED(factory.p->CreateFormatConverter(&converter.p)) ||
      FAILED(converter.p->Initialize(scaler.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  const UINT stride = static_cast<UINT>(width) * 4;
  std::memset(bits, 0, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  // Centred in the box.
  const UINT left = (static_cast<UINT>(width) - fitW) / 2;
  const UINT top = (static_cast<UINT>(height) - fitH) / 2;
  auto* at = static_cast<BYTE*>(bits) + static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(left) * 4;
  const UINT room = stride * (static_cast<UINT>(height) - top) - left * 4;
  if (FAILED(converter.p->CopyPixels(nullptr, stride, room, at))) {
    ::DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace zelmor::win32
