#include "email.h"

#include "comum.h"

namespace orv::demo {

void GeraEmail(TOrvDatabase& erp) {
  // 001's stored bytes are the tests' broken logo; the demo prints 002's picture for both.
  Exec(erp, "UPDATE EMPRESA SET EMP_LOGO = (SELECT E2.EMP_LOGO FROM EMPRESA E2 WHERE E2.EMP_PAT = '_002') "
            "WHERE EMP_PAT = '_001'");
  Exec(erp, "UPDATE ENTIDADE_001 SET EMAIL = 'compras@moreira.example' WHERE CNPJ = '52.141.200/0001-42'");
  erp.CommitRetaining();
}

}  // namespace orv::demo
