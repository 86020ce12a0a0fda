// A PKCS#11 module that loads and initialises but fails every slot list, as
// OpenSC does while a reader holds a card that does not answer. Tests load it
// beside a real token to show that one failing module hides no other token.
#include <p11-kit/pkcs11.h>

namespace {

CK_RV initialize(CK_VOID_PTR) { return CKR_OK; }
CK_RV finalize(CK_VOID_PTR) { return CKR_OK; }
CK_RV info(CK_INFO_PTR out) {
  *out = CK_INFO{};
  out->cryptokiVersion = {2, 40};
  for (auto& c : out->manufacturerID) c = ' ';
  for (auto& c : out->libraryDescription) c = ' ';
  return CKR_OK;
}
CK_RV slotList(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR) { return CKR_GENERAL_ERROR; }
CK_RV tokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR) { return CKR_GENERAL_ERROR; }

CK_FUNCTION_LIST functionList() {
  CK_FUNCTION_LIST list{};
  list.version = {2, 40};
  list.C_Initialize = initialize;
  list.C_Finalize = finalize;
  list.C_GetInfo = info;
  list.C_GetSlotList = slotList;
  list.C_GetTokenInfo = tokenInfo;
  return list;
}

CK_FUNCTION_LIST failing = functionList();

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  *list = &failing;
  return CKR_OK;
}
