// The driver model: ConnectController, DisconnectController and connect-all, over the driver
// binding protocols and the open-protocol records of the handle database.
#include "HandleInternal.h"

#include <Protocol/DriverBinding.h>
#include <Protocol/DriverFamilyOverride.h>
#include <Protocol/PlatformDriverOverride.h>

#include <algorithm>

namespace hostfw {

namespace handle {

// Agents with a BY_DRIVER open on the controller, in the order first met. One driver often opens
// several protocols of the same controller; Seen keeps it from being listed, and later stopped,
// twice. Callers hold DatabaseLock, since the open records are walked in place.
std::vector<EFI_HANDLE> DriversManaging (HandleRecord *Record)
{
  std::vector<EFI_HANDLE>        Drivers;
  std::unordered_set<EFI_HANDLE> Seen;
  for (auto &Entry : Record->Protocols) {
    for (const OpenRecord &Open : Entry->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Seen.insert (Open.AgentHandle).second) {
        Drivers.push_back (Open.AgentHandle);
      }
    }
  }
  return Drivers;
}

// Controllers opened BY_CHILD_CONTROLLER through Record, limited to those of Agent unless that is
// nullptr. Records can outlast the child they name, so handles no longer in the database are
// dropped. The insert into Seen comes last in the condition so that only accepted children are
// noted. Needs DatabaseLock held, like DriversManaging.
std::vector<EFI_HANDLE> ChildrenOf (HandleRecord *Record, EFI_HANDLE Agent)
{
  std::vector<EFI_HANDLE>        Children;
  std::unordered_set<EFI_HANDLE> Seen;
  for (auto &Entry : Record->Protocols) {
    for (const OpenRecord &Open : Entry->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
          (Agent == nullptr || Open.AgentHandle == Agent) && LookupHandle (Open.ControllerHandle) != nullptr &&
          Seen.insert (Open.ControllerHandle).second) {
        Children.push_back (Open.ControllerHandle);
      }
    }
  }
  return Children;
}

}  // namespace handle

using namespace handle;

namespace {

// The address that tells ImageCallScope whose code a call runs.
template <typename FUNCTION>
const void *CodeOf (FUNCTION *Function)
{
  return reinterpret_cast<const void *> (Function);
}

// Bounds for lists that firmware hands in or builds by repeated calls.
constexpr size_t kMaxDriverList     = 4096;
// Limits how many ancestors mConnecting may hold. With 64 on the way, a controller is still
// offered to the drivers, but its children are not visited.
constexpr size_t kMaxConnectDepth   = 64;
constexpr int    kMaxConnectAllPass = 64;

// A driver binding as found when a connect began. Version and ImageHandle are read then, under
// the lock; the binding itself is looked up again before each call into it.
struct BindingRef {
  EFI_HANDLE                   Handle;
  EFI_DRIVER_BINDING_PROTOCOL *Binding;
  EFI_HANDLE                   ImageHandle;
  UINT32                       Version;
  bool                         Used;
};

// Copies the bindings so that the lock is not held while driver code runs. An entry without an
// interface has nothing to call and is left out.
std::vector<BindingRef> SnapshotBindings ()
{
  DatabaseLock            Lock;
  std::vector<BindingRef> Bindings;
  for (ProtocolInterface *Entry : InstalledLocked (gEfiDriverBindingProtocolGuid)) {
    if (Entry->Interface == nullptr) {
      continue;
    }
    auto *Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *> (Entry->Interface);
    Bindings.push_back ({Entry->Handle, Binding, Binding->ImageHandle, Binding->Version, false});
  }
  return Bindings;
}

// Supported and Start of one driver may uninstall the binding of another, which would leave
// Ref.Binding dangling. The pointer is compared too, so a different binding now on the same handle
// does not count as the one in the snapshot.
bool BindingInstalled (const BindingRef &Ref)
{
  DatabaseLock       Lock;
  HandleRecord      *Record = LookupHandle (Ref.Handle);
  ProtocolInterface *Entry  = Record != nullptr ? FindProtocol (Record, gEfiDriverBindingProtocolGuid) : nullptr;
  return Entry != nullptr && Entry->Interface == Ref.Binding;
}

// The interface of Guid on Handle without leaving an open record, or nullptr.
VOID *PeekInterface (EFI_HANDLE Handle, const EFI_GUID &Guid)
{
  DatabaseLock       Lock;
  HandleRecord      *Record = LookupHandle (Handle);
  ProtocolInterface *Entry  = Record != nullptr ? FindProtocol (Record, Guid) : nullptr;
  return Entry != nullptr ? Entry->Interface : nullptr;
}

// Builds the order in which the bindings are offered Controller: the caller's driver images,
// the platform override, the driver family overrides, the bus-specific override of the
// controller, then every other binding by Version, highest first (ties in install order).
class DriverOrder {
 public:
  explicit DriverOrder (std::vector<BindingRef> All) : All_ (std::move (All)), Taken_ (All_.size (), false) {}

  // A driver image handle: the binding on it, then every other binding that image produced.
  void Add (EFI_HANDLE Image)
  {
    // A null handle, or one that matches no binding, adds nothing. A binding already taken keeps
    // its earlier place, so the order of the Add calls is the order of priority.
    if (Image == nullptr) {
      return;
    }
    for (size_t Index = 0; Index < All_.size (); Index++) {
      if (!Taken_[Index] && All_[Index].Handle == Image) {
        Take (Index);
      }
    }
    // Runs after the first loop so that the binding on the named handle comes ahead of its
    // siblings. If bindings on handles H1 and H2 both have ImageHandle H1, Add (H1) gives H1, then
    // H2.
    for (size_t Index = 0; Index < All_.size (); Index++) {
      if (!Taken_[Index] && All_[Index].ImageHandle == Image) {
        Take (Index);
      }
    }
  }

  // Moves Order_ out, so it can be called once only, after the last Add.
  std::vector<BindingRef> Finish ()
  {
    std::vector<BindingRef> Rest;
    for (size_t Index = 0; Index < All_.size (); Index++) {
      if (!Taken_[Index]) {
        Rest.push_back (All_[Index]);
      }
    }
    // The sort must be stable to keep equal versions in snapshot order: A with 16, B with 32 and C
    // with 16 come out as B, A, C.
    std::stable_sort (Rest.begin (), Rest.end (),
                      [] (const BindingRef &A, const BindingRef &B) { return A.Version > B.Version; });
    Order_.insert (Order_.end (), Rest.begin (), Rest.end ());
    return std::move (Order_);
  }

 private:
  void Take (size_t Index)
  {
    Taken_[Index] = true;
    Order_.push_back (All_[Index]);
  }

  // Has to be declared before Taken_: members are initialized in declaration order, and Taken_
  // takes its size from All_ after the move.
  std::vector<BindingRef> All_;
  std::vector<bool>       Taken_;
  std::vector<BindingRef> Order_;
};

void AddPlatformOverride (DriverOrder &Order, EFI_HANDLE Controller)
{
  VOID *Found = nullptr;
  if (EFI_ERROR (CoreLocateProtocol (&gEfiPlatformDriverOverrideProtocolGuid, nullptr, &Found)) || Found == nullptr) {
    return;
  }
  auto      *Override = static_cast<EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *> (Found);
  // Image is both input and output of GetDriver: null asks for the first driver, the handle from
  // the last call asks for the next. It therefore has to live outside the loop.
  EFI_HANDLE Image    = nullptr;
  // The bound ends the walk even if GetDriver keeps returning handles without ever reporting an
  // error.
  for (size_t Count = 0; Count < kMaxDriverList; Count++) {
    ImageCallScope Scope (CodeOf (Override->GetDriver));
    if (EFI_ERROR (Override->GetDriver (Override, Controller, &Image)) || Image == nullptr) {
      return;
    }
    Order.Add (Image);
  }
}

void AddFamilyOverrides (DriverOrder &Order)
{
  struct Family {
    EFI_HANDLE                           Image;
    EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL *Protocol;
    UINT32                               Version;
  };
  std::vector<Family> Families;
  {
    DatabaseLock                     Lock;
    std::vector<ProtocolInterface *> Entries = InstalledLocked (gEfiDriverFamilyOverrideProtocolGuid);
    // In the order of the handles, for the ties of the sort by version below.
    std::sort (Entries.begin (), Entries.end (),
               [] (const ProtocolInterface *A, const ProtocolInterface *B) { return A->Handle->Serial < B->Handle->Serial; });
    for (ProtocolInterface *Entry : Entries) {
      if (Entry->Interface != nullptr) {
        Families.push_back ({Entry->Handle, static_cast<EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL *> (Entry->Interface), 0});
      }
    }
  }
  // GetVersion is driver code, so it is called after the lock is released, and once per entry,
  // which gives the sort below fixed keys to compare.
  for (Family &Item : Families) {
    ImageCallScope Scope (CodeOf (Item.Protocol->GetVersion));
    Item.Version = Item.Protocol->GetVersion (Item.Protocol);
  }
  std::stable_sort (Families.begin (), Families.end (),
                    [] (const Family &A, const Family &B) { return A.Version > B.Version; });
  for (const Family &Item : Families) {
    Order.Add (Item.Image);
  }
}

// Here the override comes from the controller's own handle, not from a platform-wide protocol; a
// controller without one adds nothing. GetDriver is walked as in AddPlatformOverride, each result
// leading to the next.
void AddBusOverride (DriverOrder &Order, EFI_HANDLE Controller)
{
  auto *Override = static_cast<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *> (
    PeekInterface (Controller, gEfiBusSpecificDriverOverrideProtocolGuid));
  if (Override == nullptr) {
    return;
  }
  EFI_HANDLE Image = nullptr;
  for (size_t Count = 0; Count < kMaxDriverList; Count++) {
    ImageCallScope Scope (CodeOf (Override->GetDriver));
    if (EFI_ERROR (Override->GetDriver (Override, &Image)) || Image == nullptr) {
      return;
    }
    Order.Add (Image);
  }
}

// Offers Controller to the drivers in order: the first whose Supported succeeds is started and
// leaves the list, and the search starts again from the top, until no driver supports it.
EFI_STATUS ConnectSingleController (EFI_HANDLE Controller, EFI_HANDLE *DriverImageHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  // Without any binding the answer is EFI_NOT_FOUND at once, even for a RemainingDevicePath that
  // is just an end node.
  std::vector<BindingRef> All = SnapshotBindings ();
  if (All.empty ()) {
    return EFI_NOT_FOUND;
  }
  DriverOrder Builder (std::move (All));
  if (DriverImageHandle != nullptr) {
    for (size_t Index = 0; Index < kMaxDriverList && DriverImageHandle[Index] != nullptr; Index++) {
      Builder.Add (DriverImageHandle[Index]);
    }
  }
  AddPlatformOverride (Builder, Controller);
  AddFamilyOverrides (Builder);
  AddBusOverride (Builder, Controller);
  std::vector<BindingRef> Order = Builder.Finish ();

  size_t Started = 0;
  // Ends because every pass that sets Found also uses up one binding. The handle is checked before
  // each pass since a Start may have removed the controller.
  for (bool Found = true; Found && HandleIsValid (Controller);) {
    Found = false;
    for (BindingRef &Ref : Order) {
      if (Ref.Used) {
        continue;
      }
      if (!BindingInstalled (Ref)) {
        Ref.Used = true;
        continue;
      }
      EFI_DRIVER_BINDING_PROTOCOL *Binding = Ref.Binding;
      EFI_STATUS                   Status;
      {
        ImageCallScope Scope (CodeOf (Binding->Supported));
        Status = Binding->Supported (Binding, Controller, RemainingDevicePath);
      }
      // Ref.Used stays false here: a driver that refuses now is asked again after another one has
      // started, as that Start may have installed the protocol it needs.
      if (EFI_ERROR (Status)) {
        continue;
      }
      // Marked before Start and whatever Start returns, so a driver whose Start fails is not tried
      // again in this connect.
      Ref.Used = true;
      Found    = true;
      {
        ImageCallScope Scope (CodeOf (Binding->Start));
        Status = Binding->Start (Binding, Controller, RemainingDevicePath);
      }
      if (!EFI_ERROR (Status)) {
        Started++;
        // StartCount is how ConnectAll learns that a pass achieved something; failed starts do not
        // count.
        DatabaseLock Lock;
        Db ().StartCount++;
      }
      break;
    }
  }

  if (Started > 0) {
    return EFI_SUCCESS;
  }
  // A remaining path that is only the end node asks for no child device, so having started nothing
  // is still a success.
  if (RemainingDevicePath != nullptr && IsEndOfEntirePath (RemainingDevicePath)) {
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Controllers being connected recursively, innermost last: a child that is already on the way
// (a cycle of BY_CHILD_CONTROLLER records) is not entered again.
std::vector<EFI_HANDLE> mConnecting;

// Ties the entry in mConnecting to a scope, so that each return from the recursion takes off
// exactly the controller it put on.
class ConnectingScope {
 public:
  explicit ConnectingScope (EFI_HANDLE Controller) { mConnecting.push_back (Controller); }
  ~ConnectingScope () { mConnecting.pop_back (); }
  ConnectingScope (const ConnectingScope &) = delete;
  ConnectingScope &operator= (const ConnectingScope &) = delete;
};

}  // namespace

namespace handle {

// The result is that of ControllerHandle alone; what happens to its children is not reported. The
// caller's driver list and remaining path apply to this controller only, and children are
// connected with neither.
EFI_STATUS ConnectControllerInternal (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                      EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive)
{
  if (!HandleIsValid (ControllerHandle)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConnectSingleController (ControllerHandle, DriverImageHandle, RemainingDevicePath);
  if (!Recursive || mConnecting.size () >= kMaxConnectDepth) {
    return Status;
  }

  // Every child, new or not, whatever the controller's own result.
  std::vector<EFI_HANDLE> Children;
  {
    // Children are read after the drivers have run, so new ones are included. The lock covers just
    // the copying and is released before the recursion calls drivers again. A Start may also have
    // deleted the controller, hence the null check.
    DatabaseLock  Lock;
    HandleRecord *Record = LookupHandle (ControllerHandle);
    if (Record == nullptr) {
      return Status;
    }
    Children = ChildrenOf (Record, nullptr);
  }
  ConnectingScope Connecting (ControllerHandle);
  for (EFI_HANDLE Child : Children) {
    // If A has child B and B has child A, mConnecting holds A and B while the children of B are
    // visited, so A is skipped and the recursion ends.
    if (std::find (mConnecting.begin (), mConnecting.end (), Child) == mConnecting.end ()) {
      ConnectControllerInternal (Child, nullptr, nullptr, TRUE);
    }
  }
  return Status;
}

// Stops one driver, or all that manage the controller when DriverImageHandle is null, and for each
// either one child or all of them. Arguments are checked under the lock before any Stop is called,
// so a bad handle changes nothing.
EFI_STATUS DisconnectControllerInternal (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                         EFI_HANDLE ChildHandle)
{
  std::vector<EFI_HANDLE> Drivers;
  {
    DatabaseLock  Lock;
    HandleRecord *Record = LookupHandle (ControllerHandle);
    if (Record == nullptr || (DriverImageHandle != nullptr && LookupHandle (DriverImageHandle) == nullptr) ||
        (ChildHandle != nullptr && LookupHandle (ChildHandle) == nullptr)) {
      return EFI_INVALID_PARAMETER;
    }
    // A driver named by the caller has to carry the driver binding on that very handle. Whether it
    // manages this controller is only found out in the loop.
    if (DriverImageHandle != nullptr) {
      if (FindProtocol (LookupHandle (DriverImageHandle), gEfiDriverBindingProtocolGuid) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      Drivers.push_back (DriverImageHandle);
    } else {
      Drivers = DriversManaging (Record);
    }
  }

  EFI_STATUS Failure      = EFI_SUCCESS;
  bool       AnyManaging  = false;
  bool       ChildMatched = false;
  for (EFI_HANDLE Driver : Drivers) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
    std::vector<EFI_HANDLE>      Children;
    {
      // Looked up again for each driver: stopping the one before may have changed everything.
      DatabaseLock  Lock;
      HandleRecord *Record = LookupHandle (ControllerHandle);
      // An earlier Stop may have deleted the controller itself. Nothing is left to disconnect
      // then, and the result collected so far stands.
      if (Record == nullptr) {
        break;
      }
      std::vector<EFI_HANDLE> Managing = DriversManaging (Record);
      // Not an error: the driver may have let go while another was being stopped, or the caller
      // named one that never managed this controller.
      if (std::find (Managing.begin (), Managing.end (), Driver) == Managing.end ()) {
        continue;
      }
      AnyManaging = true;
      HandleRecord      *DriverRecord = LookupHandle (Driver);
      ProtocolInterface *Entry =
        DriverRecord != nullptr ? FindProtocol (DriverRecord, gEfiDriverBindingProtocolGuid) : nullptr;
      if (Entry == nullptr || Entry->Interface == nullptr) {
        // An agent that holds the controller BY_DRIVER but has no Stop to call.
        if (Failure == EFI_SUCCESS) {
          Failure = EFI_INVALID_PARAMETER;
        }
        continue;
      }
      Binding  = static_cast<EFI_DRIVER_BINDING_PROTOCOL *> (Entry->Interface);
      Children = ChildrenOf (Record, Driver);
    }

    ImageCallScope Scope (CodeOf (Binding->Stop));
    EFI_STATUS     Status         = EFI_SUCCESS;
    bool           StopController = true;
    if (ChildHandle != nullptr) {
      // With several drivers on the controller, the child belongs to some of them only; the others
      // are left running.
      if (std::find (Children.begin (), Children.end (), ChildHandle) == Children.end ()) {
        continue;
      }
      ChildMatched = true;
      EFI_HANDLE One = ChildHandle;
      Status         = Binding->Stop (Binding, ControllerHandle, 1, &One);
      // The driver lets go of the controller itself only with its last child.
      StopController = Children.size () == 1;
    } else if (!Children.empty ()) {
      // Children go first, all in one call, because the controller can be released only after
      // them.
      Status = Binding->Stop (Binding, ControllerHandle, Children.size (), Children.data ());
    }
    // Children was counted before the Stop above. With 3 children and one named, the driver keeps
    // the controller; with 1, this second call releases it. If stopping children failed, the
    // controller is left alone.
    if (!EFI_ERROR (Status) && StopController) {
      Status = Binding->Stop (Binding, ControllerHandle, 0, nullptr);
    }
    // Keeps the first error while the remaining drivers still get their Stop.
    if (EFI_ERROR (Status) && Failure == EFI_SUCCESS) {
      Failure = Status;
    }
  }

  if (EFI_ERROR (Failure)) {
    return Failure;
  }
  // Reached when drivers do manage the controller but none has ChildHandle as a child. If no
  // driver manages it, the call succeeds with nothing done.
  if (ChildHandle != nullptr && AnyManaging && !ChildMatched) {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

}  // namespace handle

EFI_STATUS EFIAPI CoreConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive)
{
  CheckTpl ("ConnectController", TPL_CALLBACK);
  return ConnectControllerInternal (ControllerHandle, DriverImageHandle, RemainingDevicePath, Recursive);
}

EFI_STATUS EFIAPI CoreDisconnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                            EFI_HANDLE ChildHandle)
{
  CheckTpl ("DisconnectController", TPL_CALLBACK);
  return DisconnectControllerInternal (ControllerHandle, DriverImageHandle, ChildHandle);
}

// Repeats whole passes because a driver started late in one may add handles or bindings that
// earlier handles have not seen. If pass 1 raises StartCount from 0 to 3 and pass 2 leaves it at
// 3, the work is done after pass 2. kMaxConnectAllPass ends the loop should every pass keep
// starting something.
void ConnectAll ()
{
  for (int Pass = 0; Pass < kMaxConnectAllPass; Pass++) {
    UINT64 Before;
    {
      DatabaseLock Lock;
      Before = Db ().StartCount;
    }
    for (EFI_HANDLE Handle : AllHandles ()) {
      // The list is a copy taken before the pass, and connecting one handle may delete another
      // further down.
      if (HandleIsValid (Handle)) {
        ConnectControllerInternal (Handle, nullptr, nullptr, TRUE);
      }
    }
    DatabaseLock Lock;
    if (Db ().StartCount == Before) {
      return;
    }
  }
}

}  // namespace hostfw
