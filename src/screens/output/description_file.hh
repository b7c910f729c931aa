#pragma once

namespace okq {

void writeDescriptionFile();

}  // namespace okq
