// Contacts looks registered contacts up by number or e-mail address and hands
// each result back as an open, disconnected recordset obtained through the
// gateway. It keeps nothing but its gateway reference; it lives on its
// creating thread.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/Object.h"

namespace vendaro {

// _Contacts, in slot order.
class ContactsInterface {
 public:
  virtual ~ContactsInterface() = default;
  virtual bool Configure(Gateway Auction) = 0;
  virtual automation::ObjectRef GetContact(int32_t ContactID) = 0;
  virtual automation::ObjectRef GetContactByEmail(std::u16string Email) = 0;
};

class Contacts : public automation::Object, public ContactsInterface {
 public:
  const automation::ClassInfo& class_info() const override;

  bool Configure(Gateway Auction) override;
  automation::ObjectRef GetContact(int32_t ContactID) override;
  automation::ObjectRef GetContactByEmail(std::u16string Email) override;

 private:
  Gateway gateway_;
};

// The class's identity and member tables.
const automation::ClassInfo& ContactsClass();

}  // namespace vendaro
